/*
 * Compares one test's results across many machines and marks the figures that lie unusually far
 * from their column's median. Paths are expanded and parsed into inputs, BuildFleet turns these
 * into a Fleet of machines by columns, and the printers for text, JSON and CSV read that finished
 * table without changing it. A column's index ties the steps together: the name lookup, the list
 * of columns and the cells of a machine all use it. BuildFleet's steps depend on one another's
 * results, so their order matters. A file that does not fit the table is kept apart with its
 * reason, while a request that cannot be met goes to RefuseRead.
 */
#include "resultfile/Fleet.h"

#include "common/OutputNames.h"
#include "hierarchy/Sizes.h"
#include "model/Tests.h"
#include "resultfile/PlainNumber.h"
#include "resultfile/ResultJson.h"
#include "resultfile/ResultReader.h"
#include "resultfile/Text.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace vemra::resultfile {

using nlohmann::json;

double FleetMarkSpreadsFor(size_t Tested) {
    // At least 1, so that a table without figures does not divide by zero.
    const double tail = FleetMarkChance / static_cast<double>(std::max<size_t>(Tested, 1));
    // erfc falls steadily, so bisection finds the point of the tail; 60 halvings of 0..40
    // leave far less than the printed decimals.
    double low = 0, high = 40;
    for (int i = 0; i < 60; ++i) {
        // The tail at low stays above the target and the tail at high does not, so the point
        // sought remains between them.
        const double mid = (low + high) / 2;
        (std::erfc(mid / std::sqrt(2.0)) > tail ? low : high) = mid;
    }
    // With few figures the computed distance can be small; it never lowers the threshold below
    // FleetMarkSpreads.
    return std::max(FleetMarkSpreads, low);
}

// Takes a copy because nth_element reorders it. The values must hold no NaN, which would break the
// ordering; FleetFiguresOf drops such figures before they reach a column.
double MedianOf(std::vector<double> Values) {
    // MarkColumn then gets a median of 0 and guards its divisions against it.
    if (Values.empty())
        return 0;
    const size_t half = Values.size() / 2;
    // A partial sort is enough: the element at half gets its sorted place, and nothing before it
    // is larger.
    std::nth_element(Values.begin(), Values.begin() + static_cast<ptrdiff_t>(half), Values.end());
    const double upper = Values[half];
    if (Values.size() % 2 == 1)
        return upper;
    // For an even count the lower middle value is the largest of the first half. With 4, 1, 3, 2,
    // half is 2 and upper is 3, the largest before it is 2, and the median is 2.5.
    return (*std::max_element(Values.begin(), Values.begin() + static_cast<ptrdiff_t>(half)) +
            upper) /
           2;
}

namespace {

// The reading used for tests without a registered reader: each point of each series becomes one
// figure, valued at the point's best.
void PointFigures(const model::Result& R, const model::TestInfo& Test,
                  const std::vector<uint64_t>& Sizes, std::vector<FleetFigure>& Figures) {
    const bool sized = Test.shape == model::PointShape::Sized;
    for (const model::Series& series : R.series) {
        const std::string name = model::SeriesLabel(series.key);
        const model::FigureRange range = model::RangeOf(Test, series.key);
        for (const model::Point& point : series.points) {
            // An empty Sizes keeps all points, and points that are not sized are never filtered.
            if (sized && !Sizes.empty() &&
                std::find(Sizes.begin(), Sizes.end(), point.x) == Sizes.end())
                continue;
            // A point's own label goes before its size; a point with neither adds nothing to the
            // name.
            const std::string at = !point.label.empty() ? point.label
                                   : sized              ? PointXText(Test, point.x)
                                                        : "";
            // The name is the key that lines machines up in one column, so the same series and
            // point must give the same text on all of them. A series "read" at "4K" becomes "read
            // 4K"; where one part is empty the other stands alone. A series' own unit, where not
            // empty, replaces the test's.
            Figures.push_back({name.empty() ? at
                               : at.empty() ? name
                                            : name + " " + at,
                               *range.unit ? range.unit : Test.unit,
                               model::HigherIsBetter(Test, series.key), point.best});
        }
    }
}

// Settings the machine decides rather than the user: they differ between machines that ran
// the same command.
const std::set<std::string>& MachineDecidedSettings() {
    // vector_width: the widest vectors the processor offers, which the kernels use.
    static const std::set<std::string> names{"memory_bytes", "line_bytes",
                                             "processors",   "pairs",
                                             "groups",       "threads_pinned",
                                             "step_method",  "huge_page_bytes_obtained",
                                             "block_bytes",  "delay_iterations_per_ns",
                                             "vector_width"};
    // A name missing from this list counts as the user's choice, so machines that differ in it
    // would be set apart with "other settings". What concerns a single test belongs in that test's
    // machine_settings.
    return names;
}

// Strings are written without JSON quotes and other values as JSON: {"effort": "quick", "repeats":
// 5} gives "effort quick, repeats 5".
std::string SettingsText(const json& Settings) {
    std::string text;
    for (const auto& [name, value] : Settings.items())
        text += (text.empty() ? "" : ", ") + name + " " +
                (value.is_string() ? value.get<std::string>() : value.dump());
    return text;
}

// "effort quick (the table's: standard)".
std::string SettingsDifference(const json& Mine, const json& Table) {
    std::string text;
    // The names of both sides, so that a setting held by just one of them is reported too, with
    // "none" for the other.
    std::set<std::string> names;
    for (const auto& [name, value] : Mine.items())
        names.insert(name);
    for (const auto& [name, value] : Table.items())
        names.insert(name);
    const auto show = [](const json& Object, const std::string& Name) {
        const auto found = Object.find(Name);
        if (found == Object.end())
            return std::string("none");
        return found->is_string() ? found->get<std::string>() : found->dump();
    };
    for (const std::string& name : names)
        if (show(Mine, name) != show(Table, name))
            text += (text.empty() ? "" : ", ") + name + " " + show(Mine, name) +
                    " (the table's: " + show(Table, name) + ")";
    return text;
}

// Drops the folders: "runs/a.json" gives "a.json".
std::string FleetFileName(const std::string& Path) {
    return std::filesystem::path(Path).filename().string();
}

// Empty where the host is missing or not a string; MachineOf then labels the machine by its file.
std::string HostOf(const model::Result& R) {
    const auto found = R.machine.find("host");
    return found != R.machine.end() && found->is_string() ? found->get<std::string>() : "";
}

// The label of a cell: its value and, where marked, how far off.
std::string FleetCellText(const FleetCell& C) {
    if (!C.present)
        return "-";
    // One decimal from 100 upward, two below: 123.456 shows as 123.5 and 12.345 keeps two
    // decimals. The value ends in a space or in "!", so a mark does not change the cell's width.
    const int decimals = std::fabs(C.value) >= 100 ? 1 : 2;
    return Fixed(C.value, decimals) + (C.mark.empty() ? " " : "!");
}

// Negative numbers bring their own sign, so only the plus is added. Decimals are dropped from 10
// upward: 12.4 gives "+12 %", 3.26 gives "+3.3 %".
std::string SignedPercent(double Percent) {
    return (Percent >= 0 ? "+" : "") + Fixed(Percent, std::fabs(Percent) >= 10 ? 0 : 1) + " %";
}

// Quotes a CSV field where it must be.
std::string CsvField(const std::string& Text) {
    // A comma, a quote or a newline would otherwise end the field or the row early.
    if (Text.find_first_of(",\"\n") == std::string::npos)
        return Text;
    // Quotes inside are doubled, so the text 2" disk, old becomes "2"" disk, old".
    std::string quoted = "\"";
    for (char c : Text)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

} // namespace

// Counts flags that RankMachines sets, so it is meaningful once BuildFleet has finished.
size_t Fleet::MarkedCount() const {
    return static_cast<size_t>(std::count_if(machines.begin(), machines.end(),
                                             [](const FleetMachine& M) { return M.marked; }));
}

namespace {

// The map is built on first use, so a RegisterFleetFigures object constructed during static
// initialisation in another source file finds it ready, whatever the order of initialisation.
std::map<std::string, FleetFigureReader>& FleetFigureReaders() {
    static std::map<std::string, FleetFigureReader> readers;
    return readers;
}

} // namespace

// Registering a test again replaces its earlier reader.
RegisterFleetFigures::RegisterFleetFigures(const char* Test, FleetFigureReader Read) {
    FleetFigureReaders()[Test] = Read;
}

// A registered reader takes over completely and is not given Sizes, which is why CheckSizes
// refuses sizes for such tests. An unknown test yields no figures.
std::vector<FleetFigure> FleetFiguresOf(const model::Result& Result,
                                        const std::vector<uint64_t>& Sizes) {
    std::vector<FleetFigure> figures;
    const model::TestInfo* test = model::FindTest(Result.test);
    if (!test)
        return figures;
    const auto reader = FleetFigureReaders().find(Result.test);
    if (reader != FleetFigureReaders().end())
        reader->second(Result, figures);
    else
        PointFigures(Result, *test, Sizes, figures);
    // A NaN would upset the ordering in MedianOf and an infinity would distort the column. A
    // figure dropped here appears as an absent cell, not as zero.
    std::erase_if(figures, [](const FleetFigure& F) { return !std::isfinite(F.value); });
    return figures;
}

// Reduces a result's settings to those the user chose. The dump of what remains decides whether
// two files belong in one table, so a setting kept or dropped here changes which machines are
// compared.
json ChosenSettings(const model::Result& Result) {
    json chosen = json::object();
    // Settings that are not an object count as none chosen.
    if (!Result.settings.is_object())
        return chosen;
    const model::TestInfo* test = model::FindTest(Result.test);
    const auto machineDecides = [test](const std::string& Name) {
        if (MachineDecidedSettings().count(Name))
            return true;
        // A test that FindTest does not know has no list of its own, so only the common names are
        // dropped for it.
        for (const char* own : test ? test->machine_settings : std::vector<const char*>{})
            if (Name == own)
                return true;
        return false;
    };
    for (const auto& [name, value] : Result.settings.items()) {
        if (machineDecides(name))
            continue;
        // Objects (the rows, the curve, the caches found) describe what the machine gave;
        // texts of several words explain the figures, and a newer version may word them anew.
        if (value.is_string() && value.get<std::string>().find(' ') != std::string::npos)
            continue;
        // A list of plain values, such as [1, 2, 4], is kept as a choice; a list holding an object
        // or another list is not. An empty list counts as plain, since all_of is true for it.
        const bool scalarList =
            value.is_array() &&
            std::all_of(value.begin(), value.end(), [](const json& V) { return V.is_primitive(); });
        if (value.is_primitive() || scalarList)
            chosen[name] = value;
    }
    return chosen;
}

namespace {

// Why the files could not be read, each reason once with the files it holds for:
// "not JSON: syntax error at byte 57 (a.json, b.json)".
std::string UnreadableText(const std::vector<FleetInput>& Inputs) {
    // A vector of pairs rather than a map, so that reasons come out in the order they were first
    // met.
    std::vector<std::pair<std::string, std::vector<std::string>>> reasons;
    for (const FleetInput& input : Inputs) {
        const auto found = std::find_if(reasons.begin(), reasons.end(),
                                        [&](const auto& R) { return R.first == input.error; });
        if (found == reasons.end())
            reasons.push_back({input.error, {input.path}});
        else
            found->second.push_back(input.path);
    }
    std::string text;
    for (const auto& [reason, paths] : reasons) {
        std::string files;
        // Names at most three files per reason: five files give three names "and 2 more".
        for (size_t p = 0; p < std::min<size_t>(paths.size(), 3); ++p)
            files += (p == 0 ? "" : ", ") + Printable(paths[p], 200);
        if (paths.size() > 3)
            files += " and " + std::to_string(paths.size() - 3) + " more";
        text += (text.empty() ? "" : "; ") + Printable(reason, 200) + " (" + files + ")";
    }
    return text;
}

// The inputs with each file once: a file named twice (a folder and a file in it, a path
// spelt two ways) is one machine, not two equal ones. Returns Inputs itself where no file
// repeats, else the inputs kept in Once; each repeat is noted.
const std::vector<FleetInput>& OnceEach(const std::vector<FleetInput>& Inputs,
                                        std::vector<FleetInput>& Once,
                                        std::vector<std::string>& Notes) {
    // From a file's resolved path to the index of the input that named it first.
    std::map<std::string, size_t> first;
    std::vector<size_t> repeats;
    for (size_t i = 0; i < Inputs.size(); ++i) {
        std::error_code error;
        // Resolves links and ".." so that different spellings of one file meet in one key. Where
        // the file system cannot answer, the path is tidied as text only.
        std::filesystem::path key = std::filesystem::weakly_canonical(Inputs[i].path, error);
        if (error)
            key = std::filesystem::path(Inputs[i].path).lexically_normal();
        // emplace leaves an existing entry alone, so the first mention of a file is the one kept
        // and the one named in the note.
        if (!first.emplace(key.string(), i).second) {
            repeats.push_back(i);
            const std::string& earlier = Inputs[first[key.string()]].path;
            Notes.push_back(
                Printable(Inputs[i].path, 200) +
                (Inputs[i].path == earlier
                     ? ": given more than once, counted once"
                     : ": the same file as " + Printable(earlier, 200) + ", counted once"));
        }
    }
    // Handing back the caller's list avoids copying parsed results. The returned reference points
    // into Inputs or Once, so both must outlive its use.
    if (repeats.empty())
        return Inputs;
    // The repeats were collected by rising index, which is the order binary_search needs.
    for (size_t i = 0; i < Inputs.size(); ++i)
        if (!std::binary_search(repeats.begin(), repeats.end(), i))
            Once.push_back(Inputs[i]);
    return Once;
}

// The table's test: the one asked for, else the one most files hold.
std::string FleetTest(const std::vector<FleetInput>& Inputs, const std::string& Test) {
    std::map<std::string, size_t> tests;
    for (const FleetInput& input : Inputs)
        if (input.readable)
            ++tests[input.result.test];
    // The code below relies on RefuseRead not returning: max_element over an empty map gives
    // end(), which must not be dereferenced.
    if (tests.empty())
        RefuseRead(Inputs.empty()
                       ? "no result files given"
                       : "none of the " + std::to_string(Inputs.size()) +
                             " files is a result that can be read: " + UnreadableText(Inputs));
    // Checked against readable files only, since an unreadable one has no test to count.
    if (!Test.empty() && !tests.count(Test))
        RefuseRead("no file of the test \"" + Test + "\" among the " +
                   std::to_string(Inputs.size()) + " files");
    // In a tie max_element keeps the first entry, and the map is sorted by name: with two files
    // each of "bandwidth" and "latency", "bandwidth" is chosen.
    return !Test.empty() ? Test
                         : std::max_element(tests.begin(), tests.end(), [](auto& A, auto& B) {
                               return A.second < B.second;
                           })->first;
}

// The table's settings: those most of the test's files were run with.
json FleetSettings(const std::vector<FleetInput>& Inputs, const std::string& Test) {
    // Keyed by the settings' JSON text. The json type keeps an object's names sorted, so the order
    // in which a file wrote them does not matter.
    std::map<std::string, std::pair<size_t, json>> settings;
    for (const FleetInput& input : Inputs)
        if (input.readable && input.result.test == Test) {
            const json chosen = ChosenSettings(input.result);
            auto& slot = settings[chosen.dump()];
            ++slot.first;
            slot.second = chosen;
        }
    // There is at least one entry, as FleetTest returns only a test that some readable input
    // holds. A tie goes to the settings whose text sorts first, so the order of the files does not
    // decide it.
    return std::max_element(settings.begin(), settings.end(),
                            [](auto& A, auto& B) { return A.second.first < B.second.first; })
        ->second.second;
}

// Each machine's figures, in the order of the machines, and the column of each figure's name.
struct FleetFigures {
    std::map<std::string, size_t> column_of;
    // Entry i belongs to Table.machines[i]. This holds until RankMachines sorts the machines, so
    // the cells must be filled before that.
    std::vector<std::vector<FleetFigure>> of_machine;
};

// The machine of a file of the table's test and settings.
FleetMachine MachineOf(const FleetInput& Input, const std::string& Host) {
    const model::Result& r = Input.result;
    FleetMachine machine;
    machine.host = Host;
    machine.path = Input.path;
    machine.label = Host.empty() ? FleetFileName(Input.path) : Host;
    // An incomplete or disturbed run is still part of the table and its medians; the notes only
    // tell the reader about it.
    if (!r.complete)
        machine.notes.push_back("incomplete: stopped before the end");
    for (const std::string& warning : r.clock_warnings)
        machine.notes.push_back("clock: " + warning);
    machine.notes.insert(machine.notes.end(), r.disturbances.begin(), r.disturbances.end());
    return machine;
}

// The machines of the files of the table's test and settings, with their figures and the
// columns they make; the other files are set apart, each with why.
FleetFigures GatherMachines(const std::vector<FleetInput>& Inputs,
                            const std::vector<uint64_t>& Sizes, Fleet& Table) {
    // Both sides of the comparison are dumps of ChosenSettings, so equal text means equal choices.
    const std::string tableSettings = Table.settings.dump();
    FleetFigures figures;
    for (const FleetInput& input : Inputs) {
        const std::string host = input.readable ? HostOf(input.result) : "";
        // The first check that fails gives the reason: a file of another test is reported as that,
        // even where its settings differ too.
        if (!input.readable) {
            Table.apart.push_back({input.path, host, "unreadable: " + input.error});
            continue;
        }
        const model::Result& r = input.result;
        if (r.test != Table.test) {
            Table.apart.push_back({input.path, host, "another test: " + r.test});
            continue;
        }
        const json chosen = ChosenSettings(r);
        if (chosen.dump() != tableSettings) {
            Table.apart.push_back(
                {input.path, host,
                 "other settings: " + SettingsDifference(chosen, Table.settings)});
            continue;
        }
        FleetMachine machine = MachineOf(input, host);
        figures.of_machine.push_back(FleetFiguresOf(r, Sizes));
        // Columns arise in the order their figures are first met. A machine may lack columns that
        // earlier files brought, and later files may still add some, so no cells are made yet.
        for (const FleetFigure& f : figures.of_machine.back())
            if (!figures.column_of.count(f.name)) {
                // The size before push_back is the index the new column gets: the first is 0, the
                // next 1. Swapping these two lines would shift each index by one. Unit and
                // direction are taken from the first machine that has the figure.
                figures.column_of[f.name] = Table.columns.size();
                Table.columns.push_back({f.name, f.unit, f.higher_is_better});
            }
        // Added in the same pass as its entry in of_machine, which keeps the two lists in step.
        Table.machines.push_back(std::move(machine));
    }
    return figures;
}

// Two files of one host (two ranks, two runs) are told apart by their files' names.
void TellHostsApart(Fleet& Table) {
    // The labels are counted in full before any is changed, else the first of two equal hosts
    // would still look unique. Two files of "node1" become "node1 (a.json)" and "node1 (b.json)".
    std::map<std::string, size_t> labels;
    for (const FleetMachine& m : Table.machines)
        ++labels[m.label];
    for (FleetMachine& m : Table.machines)
        if (labels[m.label] > 1)
            m.label += " (" + FleetFileName(m.path) + ")";
}

void FillCells(Fleet& Table, FleetFigures& Figures) {
    for (size_t i = 0; i < Table.machines.size(); ++i) {
        // The number of columns is final only now that all files are gathered. A figure the
        // machine lacks leaves its cell without present set.
        Table.machines[i].cells.resize(Table.columns.size());
        for (const FleetFigure& f : Figures.of_machine[i]) {
            const size_t c = Figures.column_of[f.name];
            FleetCell& cell = Table.machines[i].cells[c];
            cell.present = true;
            cell.value = f.value;
            cell.block = f.block;
            std::vector<uint64_t>& blocks = Table.columns[c].blocks;
            // Block 0 means that the figure has no block. The others are kept once each in
            // ascending order, which is the order BlocksNote lists them in.
            if (f.block != 0 && std::find(blocks.begin(), blocks.end(), f.block) == blocks.end())
                blocks.insert(std::upper_bound(blocks.begin(), blocks.end(), f.block), f.block);
        }
    }
}

// --sizes chooses among a sweep's points: a size no file of the table holds would leave its
// columns out unsaid, and a table of a test whose figures are not its sizes would ignore it.
void CheckSizes(const std::vector<FleetInput>& Inputs, const std::vector<uint64_t>& Sizes,
                Fleet& Table) {
    // No sizes asked for means all points are in the table, so nothing can be missing.
    if (Sizes.empty())
        return;
    const model::TestInfo* test = model::FindTest(Table.test);
    if (!test || test->shape != model::PointShape::Sized || FleetFigureReaders().count(Table.test))
        RefuseRead("--sizes: the figures of " + Table.test +
                   " files are not chosen by size; --sizes is for a sweep of block sizes");
    // Tells which inputs became machines: a file set apart has no entry here and is skipped below.
    // Paths can serve as keys because OnceEach has removed repeats.
    std::map<std::string, std::string> labelOf;
    for (const FleetMachine& m : Table.machines)
        labelOf[m.path] = m.label;
    std::set<uint64_t> held;
    std::map<uint64_t, std::vector<std::string>> holders;
    for (const FleetInput& input : Inputs) {
        const auto label = labelOf.find(input.path);
        if (!input.readable || label == labelOf.end())
            continue;
        // A set, because several series of one file often measure the same size and the file
        // should not be listed again for each.
        std::set<uint64_t> mine;
        for (const model::Series& series : input.result.series)
            for (const model::Point& point : series.points)
                mine.insert(point.x);
        // The sizes of all files in the table, needed to tell the user what could have been asked
        // for.
        held.insert(mine.begin(), mine.end());
        for (uint64_t size : Sizes)
            if (mine.count(size))
                holders[size].push_back(label->second);
    }
    const auto sizesText = [test](const auto& List) {
        std::string text;
        for (uint64_t size : List)
            text += (text.empty() ? "" : ", ") + PointXText(*test, size);
        return text;
    };
    std::vector<uint64_t> missing;
    for (uint64_t size : Sizes)
        if (!holders.count(size))
            missing.push_back(size);
    // A size held by no file is refused, while one held by some files only earns a note further
    // down.
    if (!missing.empty())
        RefuseRead("--sizes " + sizesText(missing) + ": no file of the table holds " +
                   (missing.size() == 1 ? "it" : "them") + "; the files hold " + sizesText(held));
    for (uint64_t size : Sizes) {
        const std::vector<std::string>& by = holders[size];
        if (by.size() == Table.machines.size())
            continue;
        std::string lacking;
        size_t named = 0;
        // The counter rises only for machines that lack the size, so the first five of those are
        // named. With eight lacking it, the text ends in "and 3 more".
        for (const FleetMachine& m : Table.machines)
            if (std::find(by.begin(), by.end(), m.label) == by.end() && named++ < 5)
                lacking += (lacking.empty() ? "" : ", ") + Printable(m.label, 60);
        const size_t without = Table.machines.size() - by.size();
        if (without > 5)
            lacking += " and " + std::to_string(without - 5) + " more";
        Table.notes.push_back("--sizes " + sizesText(std::vector<uint64_t>{size}) + ": held by " +
                              std::to_string(by.size()) + " of the " +
                              std::to_string(Table.machines.size()) + " files, not by " + lacking);
    }
}

// "L3 latency: measured at 2M on a, b; 2.8M on c": a column whose machines' blocks differ.
std::string BlocksNote(const Fleet& F, size_t C) {
    // Goes through the blocks from small to large and lists under each the machines that measured
    // there.
    std::string note = F.columns[C].name + ": measured at";
    for (size_t b = 0; b < F.columns[C].blocks.size(); ++b) {
        const uint64_t block = F.columns[C].blocks[b];
        std::string machines;
        for (const FleetMachine& m : F.machines)
            if (m.cells[C].present && m.cells[C].block == block)
                machines += (machines.empty() ? "" : ", ") + Printable(m.label, 60);
        note += (b == 0 ? " " : "; ") + hierarchy::SizeName(block) + " on " + machines;
    }
    return note;
}

// Column C's median and spread, and each cell's distance from the median; a cell further
// than the marks allow is marked better or worse.
void MarkColumn(Fleet& Table, size_t C) {
    FleetColumn& column = Table.columns[C];
    // Machines without the figure are left out; counting them as zero would pull the median down.
    std::vector<double> values;
    for (const FleetMachine& m : Table.machines)
        if (m.cells[C].present)
            values.push_back(m.cells[C].value);
    column.count = values.size();
    column.median = MedianOf(values);
    // With 10, 10, 11, 12, 20 the median is 11, the deviations are 1, 1, 0, 1, 9 and their median
    // is 1, so the spread is 1.4826 unless the floor is higher. The 20 then lies about 6.1 spreads
    // off. A standard deviation would have been widened by the 20 itself. The floor matters where
    // most machines agree exactly: the median deviation is then 0, and a tiny difference would
    // otherwise count as huge.
    std::vector<double> deviations;
    for (double v : values)
        deviations.push_back(std::fabs(v - column.median));
    // 1.4826 x the median absolute deviation estimates the standard deviation of normal noise.
    column.spread = std::max(1.4826 * MedianOf(deviations),
                             FleetSpreadFloorPercent / 100 * std::fabs(column.median));
    // No percentage can be formed from a median of 0, so 0 is shown instead.
    column.spread_percent = column.median != 0 ? column.spread / std::fabs(column.median) * 100 : 0;
    for (FleetMachine& m : Table.machines) {
        FleetCell& cell = m.cells[C];
        if (!cell.present)
            continue;
        cell.off_percent = column.median != 0 ? (cell.value / column.median - 1) * 100 : 0;
        // The spread is 0 only where the median is 0 too, as the floor is a share of it. The
        // distance then counts as 0 and the cell stays unmarked.
        cell.spreads = column.spread > 0 ? (cell.value - column.median) / column.spread : 0;
        // The table may have enough machines while this column has too few, so both are checked.
        if (!Table.too_few && column.count >= FleetMinimumMachines &&
            std::fabs(cell.spreads) > Table.mark_spreads) {
            // Equal truth values mean better. A latency above the median, where lower is better,
            // compares true with false and is worse; one below compares false with false and is
            // better.
            cell.mark =
                (cell.value > column.median) == column.higher_is_better ? "better" : "worse";
            ++column.marked;
        }
    }
}

// A marked machine is ranked by its worst marked figure; the others by their furthest.
void RankMachines(Fleet& Table) {
    for (FleetMachine& m : Table.machines) {
        // One marked cell is enough, whether it is marked better or worse.
        m.marked = std::any_of(m.cells.begin(), m.cells.end(),
                               [](const FleetCell& C) { return !C.mark.empty(); });
        for (size_t c = 0; c < m.cells.size(); ++c) {
            const FleetCell& cell = m.cells[c];
            // A marked machine is scored by its marked cells alone. The test is >= so that a
            // machine lying exactly on all medians still gets a worst column; on a tie the later
            // column wins. Distances of +2 and -5 give a score of 5 from the second.
            if (cell.present && (!m.marked || !cell.mark.empty()) &&
                std::fabs(cell.spreads) >= m.score) {
                m.score = std::fabs(cell.spreads);
                m.worst_column = static_cast<int>(c);
            }
        }
    }
    // Marked machines come first, the highest score leading, then by label. Unmarked ones are
    // sorted by label alone, since their scores are within what noise explains.
    std::stable_sort(Table.machines.begin(), Table.machines.end(),
                     [](const FleetMachine& A, const FleetMachine& B) {
                         if (A.marked != B.marked)
                             return A.marked;
                         if (A.marked && A.score != B.score)
                             return A.score > B.score;
                         return A.label < B.label;
                     });
}

} // namespace

Fleet BuildFleet(const std::vector<FleetInput>& Inputs, const std::string& Test,
                 const std::vector<uint64_t>& Sizes) {
    Fleet fleet;
    std::vector<FleetInput> once;
    // inputs may refer to once, which is why once is declared here and lives as long as the
    // function.
    const std::vector<FleetInput>& inputs = OnceEach(Inputs, once, fleet.notes);
    fleet.test = FleetTest(inputs, Test);
    fleet.settings = FleetSettings(inputs, fleet.test);
    FleetFigures figures = GatherMachines(inputs, Sizes, fleet);
    // Comes before CheckSizes, whose notes name machines by their labels.
    TellHostsApart(fleet);
    CheckSizes(inputs, Sizes, fleet);
    FillCells(fleet, figures);
    // too_few and mark_spreads must both be set before MarkColumn, which reads them to decide on
    // marks.
    fleet.too_few = fleet.machines.size() < FleetMinimumMachines;
    // Counts the cells that hold a figure, so it follows FillCells. Ten machines with eight
    // figures each make 80, and each of those is one more chance for noise to look odd.
    for (const FleetMachine& m : fleet.machines)
        fleet.tested += static_cast<size_t>(std::count_if(
            m.cells.begin(), m.cells.end(), [](const FleetCell& C) { return C.present; }));
    fleet.mark_spreads = FleetMarkSpreadsFor(fleet.tested);
    for (size_t c = 0; c < fleet.columns.size(); ++c)
        MarkColumn(fleet, c);
    // Last, because it needs the distances and marks of all columns and reorders the machines.
    RankMachines(fleet);
    return fleet;
}

std::vector<FleetInput> ReadFleetInputs(const std::vector<std::string>& Paths) {
    // Made at full size before the workers start. Each worker writes only its own elements, so no
    // lock is needed, and the results keep the order of Paths.
    std::vector<FleetInput> inputs(Paths.size());
    // Parsing is most of the time, and files are independent: one slice per processor.
    const size_t workers = std::clamp<size_t>(std::thread::hardware_concurrency(), 1,
                                              std::max<size_t>(Paths.size(), 1));
    // hardware_concurrency may report 0, hence at least one worker; more workers than files would
    // have nothing to do.
    std::vector<std::future<void>> jobs;
    for (size_t w = 0; w < workers; ++w)
        jobs.push_back(std::async(std::launch::async, [&, w] {
            // Worker w takes every workers-th file from w on. With 3 workers and 8 files, worker 0
            // reads 0, 3, 6, worker 1 reads 1, 4, 7 and worker 2 reads 2, 5.
            for (size_t i = w; i < Paths.size(); i += workers) {
                FleetInput& input = inputs[i];
                input.path = Paths[i];
                // A file that cannot be read must not stop the others, so its error becomes part
                // of its input. Other exceptions are not caught here and travel through the
                // future.
                try {
                    input.result = ReadResultFile(Paths[i]);
                    input.readable = true;
                } catch (const ResultReadError& e) {
                    // The reader names the file; the list apart names it already.
                    std::string reason = e.what();
                    // rfind from position 0 matches only at the start, and the 2 covers the colon
                    // and the space: "a.json: not JSON" becomes "not JSON".
                    if (reason.rfind(Paths[i] + ": ", 0) == 0)
                        reason.erase(0, Paths[i].size() + 2);
                    input.error = reason;
                }
            }
        }));
    for (auto& job : jobs)
        job.get();
    return inputs;
}

std::vector<std::string> FleetPaths(const std::vector<std::string>& Arguments) {
    namespace fs = std::filesystem;
    std::vector<std::string> paths;
    for (const std::string& argument : Arguments) {
        std::error_code error;
        // With an error code given, a missing path is reported in the status rather than thrown,
        // and ends in the refusal at the bottom.
        const fs::file_status status = fs::status(argument, error);
        if (fs::is_directory(status)) {
            std::vector<std::string> found;
            // Looks at the folder's own entries only, without entering subfolders, and takes
            // regular files ending in ".json".
            for (const fs::directory_entry& entry : fs::directory_iterator(argument, error))
                if (entry.path().extension() == ".json" && entry.is_regular_file(error))
                    found.push_back(entry.path().string());
            if (error)
                RefuseRead(argument + ": the folder cannot be read: " + error.message());
            if (found.empty())
                RefuseRead(argument + ": the folder holds no result files (*.json)");
            // A folder is listed in no particular order. Sorting makes the order of columns, which
            // follows the files, the same from run to run.
            std::sort(found.begin(), found.end());
            paths.insert(paths.end(), found.begin(), found.end());
        } else if (fs::exists(status)) {
            // A file named directly is taken whatever its extension.
            paths.push_back(argument);
        } else {
            RefuseRead(argument + ": no such file or folder");
        }
    }
    return paths;
}

namespace {

// The table: a row per machine, a column per figure, the median and the spread under it. A
// table wider than a terminal's 120 columns is printed in groups of columns, each with the
// machines' names again; the machines' distance from the median ends the last group.
void PrintFleetTable(const Fleet& F, std::ostream& Out) {
    constexpr size_t Columns = 120;
    // The length of "machine", the heading of this column; the table of distances below subtracts
    // the same 7.
    size_t labelWidth = 7;
    for (const FleetMachine& m : F.machines)
        labelWidth = std::max(labelWidth, Printable(m.label, 60).size());
    std::vector<size_t> widths;
    // Beyond the name there is room for the space or "!" that ends a value, and for one character
    // more where the name carries a "*".
    for (const FleetColumn& c : F.columns)
        widths.push_back(std::max<size_t>(9, c.name.size() + (c.BlocksDiffer() ? 2 : 1)));
    std::vector<std::string> tails;
    size_t tailWidth = 0;
    for (const FleetMachine& m : F.machines) {
        std::string tail;
        // A machine without any figure has no worst column, and its tail holds at most the count
        // of its notes.
        if (m.worst_column >= 0)
            tail = SignedPercent(m.cells[static_cast<size_t>(m.worst_column)].off_percent) + " " +
                   F.columns[static_cast<size_t>(m.worst_column)].name;
        if (!m.notes.empty())
            tail += " [" + std::to_string(m.notes.size()) +
                    (m.notes.size() == 1 ? " note]" : " notes]");
        tails.push_back(tail);
        tailWidth = std::max(tailWidth, tail.size() + 2);
    }
    // Groups of columns, from the first: as many as fit beside the names.
    std::vector<std::pair<size_t, size_t>> groups;
    // The test on groups makes one pass even without columns, so that the machines' names are
    // still printed.
    for (size_t first = 0; first < widths.size() || groups.empty();) {
        size_t end = first, width = labelWidth;
        // The first column of a group is taken even if it is too wide, otherwise the loop would
        // never advance. With labels of 20 and columns of 9, ten columns fill 20 + 10 x 10 = 120
        // exactly, so 25 columns split into 10, 10 and 5.
        while (end < widths.size() && (end == first || width + 1 + widths[end] <= Columns))
            width += 1 + widths[end++];
        groups.emplace_back(first, end);
        first = end;
        if (end == widths.size())
            break;
    }
    // The distances stand beside the last group where they fit, else in a group of their own.
    size_t lastWidth = labelWidth;
    for (size_t c = groups.back().first; c < groups.back().second; ++c)
        lastWidth += 1 + widths[c];
    // A table of a single group keeps its distances beside it even when that makes the line too
    // long.
    const bool tailAlone = groups.size() > 1 && lastWidth + tailWidth > Columns;
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto [first, end] = groups[g];
        // The distances are printed once, not again with each group.
        const bool tailHere = g + 1 == groups.size() && !tailAlone;
        const auto row = [&](const std::string& Label, const auto& Cell, const std::string& Tail) {
            std::string line =
                Label + std::string(labelWidth - std::min(labelWidth, Label.size()), ' ');
            // Cells are asked for by their index in the whole table, so the callbacks need not
            // know which group is printed.
            for (size_t c = first; c < end; ++c)
                line += " " + Padded(Cell(c), widths[c]);
            Out << line << (Tail.empty() || !tailHere ? "" : "  " + Tail) << "\n";
        };
        Out << "\n";
        row(
            "machine",
            [&](size_t c) { return F.columns[c].name + (F.columns[c].BlocksDiffer() ? "*" : ""); },
            "off");
        row(
            "", [&](size_t c) { return F.columns[c].unit; }, "");
        for (size_t i = 0; i < F.machines.size(); ++i)
            row(
                Printable(F.machines[i].label, 60),
                [&](size_t c) { return FleetCellText(F.machines[i].cells[c]); }, tails[i]);
        row(
            "median",
            [&](size_t c) {
                return Fixed(F.columns[c].median, std::fabs(F.columns[c].median) >= 100 ? 1 : 2) +
                       " ";
            },
            "");
        row(
            "spread", [&](size_t c) { return Fixed(F.columns[c].spread_percent, 1) + "% "; }, "");
    }
    if (tailAlone) {
        Out << "\nmachine" << std::string(labelWidth - 7, ' ') << "  off\n";
        for (size_t i = 0; i < F.machines.size(); ++i)
            Out << Printable(F.machines[i].label, 60)
                << std::string(labelWidth -
                                   std::min(labelWidth, Printable(F.machines[i].label, 60).size()),
                               ' ')
                << "  " << tails[i] << "\n";
    }
}

} // namespace

void PrintFleet(const Fleet& F, std::ostream& Out) {
    Out << "fleet: " << F.machines.size() << (F.machines.size() == 1 ? " machine" : " machines")
        << " of " << F.test;
    if (!F.settings.empty())
        Out << " (" << SettingsText(F.settings) << ")";
    Out << "; " << F.MarkedCount() << " marked";
    if (!F.apart.empty())
        Out << "; " << F.apart.size() << (F.apart.size() == 1 ? " file" : " files") << " apart";
    Out << "\n";
    // The table is still printed in full; only the marks are withheld.
    if (F.too_few)
        Out << "fewer than " << FleetMinimumMachines
            << " machines: their median says nothing about which one is odd; none is marked\n";
    if (F.MarkedCount() > 0) {
        Out << "\nmarked, the worst first:\n";
        for (const FleetMachine& m : F.machines) {
            if (!m.marked)
                continue;
            std::string figures;
            std::vector<size_t> order;
            for (size_t c = 0; c < m.cells.size(); ++c)
                if (!m.cells[c].mark.empty())
                    order.push_back(c);
            // The furthest figure leads, in either direction, which is the one the machine was
            // ranked by.
            std::sort(order.begin(), order.end(), [&](size_t A, size_t B) {
                return std::fabs(m.cells[A].spreads) > std::fabs(m.cells[B].spreads);
            });
            for (size_t c : order)
                figures += std::string(figures.empty() ? "" : "; ") + F.columns[c].name + " " +
                           Fixed(m.cells[c].value, 2) + " " + F.columns[c].unit + " " +
                           SignedPercent(m.cells[c].off_percent) + " " + m.cells[c].mark;
            Out << "  " << Printable(m.label, 60) << ": " << figures
                << (m.notes.empty() ? "" : " (notes below)") << "\n";
        }
    }

    PrintFleetTable(F, Out);
    Out << "! marks a figure more than " << Fixed(F.mark_spreads, 1)
        << " spreads from the median (so that noise alone marks any of the " << F.tested
        << " figures with a chance of " << Fixed(FleetMarkChance * 100, 0) << " %, at least "
        << Fixed(FleetMarkSpreads, 0)
        << "); the spread is the median absolute deviation x 1.4826, at least "
        << Fixed(FleetSpreadFloorPercent, 0) << " % of the median\n";
    // The machines chose their blocks from what they found: the column is one level, not one
    // block.
    for (size_t c = 0; c < F.columns.size(); ++c)
        if (F.columns[c].BlocksDiffer())
            Out << "* " << BlocksNote(F, c) << "\n";

    if (!F.notes.empty()) {
        Out << "\nof the files:\n";
        for (const std::string& note : F.notes)
            Out << "  " << Printable(note, 300) << "\n";
    }
    // Lets the heading appear just before the first note, and not at all where there are none.
    bool noted = false;
    for (const FleetMachine& m : F.machines)
        for (const std::string& note : m.notes) {
            if (!noted)
                Out << "\nwhat may have disturbed a run:\n";
            noted = true;
            Out << "  " << Printable(m.label, 60) << ": " << Printable(note, 200) << "\n";
        }
    if (!F.apart.empty()) {
        Out << "\napart from the table:\n";
        for (const FleetApart& a : F.apart)
            Out << "  " << Printable(a.path, 200)
                << (a.host.empty() ? "" : " (" + Printable(a.host, 60) + ")") << ": "
                << Printable(a.reason, 200) << "\n";
    }
}

json FleetJson(const Fleet& F) {
    json columns = json::array();
    for (const FleetColumn& c : F.columns) {
        columns.push_back({{"name", c.name},
                           {"unit", c.unit},
                           {"higher_is_better", c.higher_is_better},
                           {"machines", c.count},
                           {"median", c.median},
                           {"spread", c.spread},
                           {"spread_percent", c.spread_percent},
                           {"marked", c.marked}});
        // Left out where the figure has no blocks, so a reader must not expect the key in each
        // column.
        if (!c.blocks.empty())
            columns.back()["blocks"] = c.blocks;
    }
    json machines = json::array();
    for (const FleetMachine& m : F.machines) {
        json figures = json::object();
        for (size_t c = 0; c < m.cells.size(); ++c) {
            const FleetCell& cell = m.cells[c];
            // An absent figure has no key at all rather than a null or a zero.
            if (!cell.present)
                continue;
            // Keyed by column name, which is unique within the table because GatherMachines makes
            // one column per name.
            figures[F.columns[c].name] = {{"value", cell.value},
                                          {"off_percent", cell.off_percent},
                                          {"spreads", cell.spreads},
                                          {"mark", cell.mark}};
            if (cell.block != 0)
                figures[F.columns[c].name]["bytes"] = cell.block;
        }
        // The order of the array is the ranking; "worst" is null for a machine without figures.
        machines.push_back(
            {{"label", m.label},
             {"host", m.host},
             {"file", m.path},
             {"marked", m.marked},
             {"score", m.score},
             {"worst", m.worst_column >= 0
                           ? json(F.columns[static_cast<size_t>(m.worst_column)].name)
                           : json(nullptr)},
             {"figures", figures},
             {"notes", m.notes}});
    }
    json apart = json::array();
    for (const FleetApart& a : F.apart)
        apart.push_back({{"file", a.path}, {"host", a.host}, {"reason", a.reason}});
    // The thresholds and the number of figures tested are written with the results, so that a
    // reader can tell how the marks came about.
    return {{"format", "vemra-fleet"},        {"test", F.test},
            {"settings", F.settings},         {"spread_floor_percent", FleetSpreadFloorPercent},
            {"mark_spreads", F.mark_spreads}, {"mark_spreads_least", FleetMarkSpreads},
            {"mark_rule", "bonferroni"},      {"mark_chance", FleetMarkChance},
            {"figures_tested", F.tested},     {"notes", F.notes},
            {"too_few_to_mark", F.too_few},   {"figures", columns},
            {"machines", machines},           {"apart", apart}};
}

std::string FleetCsv(const Fleet& F) {
    // Seven fixed fields, followed by two per column, the value and its distance from the median.
    // The rows below must keep this count.
    std::string text = "machine,host,file,marked,worst,worst_off_percent,notes";
    for (const FleetColumn& c : F.columns)
        text += "," + CsvField(c.name + " " + c.unit) + "," + CsvField(c.name + " off %");
    text += "\n";
    for (const FleetMachine& m : F.machines) {
        const bool worst = m.worst_column >= 0;
        std::string notes;
        for (const std::string& note : m.notes)
            notes += (notes.empty() ? "" : "; ") + note;
        text +=
            CsvField(m.label) + "," + CsvField(m.host) + "," + CsvField(m.path) + "," +
            (m.marked ? "yes" : "no") + "," +
            (worst ? CsvField(F.columns[static_cast<size_t>(m.worst_column)].name) : "") + "," +
            (worst ? PlainNumber(m.cells[static_cast<size_t>(m.worst_column)].off_percent) : "") +
            "," + CsvField(notes);
        // An absent cell writes two empty fields, which keeps the columns after it in place.
        for (const FleetCell& cell : m.cells)
            text += cell.present
                        ? "," + PlainNumber(cell.value) + "," + PlainNumber(cell.off_percent)
                        : ",,";
        text += "\n";
    }
    // The label and six commas fill the seven fixed fields, as each column then brings its own
    // leading comma. The distance field stays empty, since a median has none from itself.
    text += "median,,,,,,";
    for (const FleetColumn& c : F.columns)
        text += "," + PlainNumber(c.median) + ",";
    return text + "\n";
}

} // namespace vemra::resultfile
