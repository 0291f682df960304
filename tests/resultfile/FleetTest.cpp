// Many machines' results in one table: a generated fleet of 50 summaries with three odd
// machines and a file of another test, what is kept apart and why, the outputs, and the
// figures of a sweep.

#include "resultfile/Fleet.h"
#include "resultfile/ResultJson.h"
#include "resultfile/ResultReader.h"
#include "resultfile/Text.h"
#include "tests/support/Corpus.h"
#include "tests/support/FileText.h"
#include "tests/support/Mentions.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

namespace {

using namespace vemra::resultfile;
using nlohmann::json;

// Both fleets, the one on disk and the one in memory, are copies of this one result. The tests
// read row sizes and kernel names out of it instead of repeating them.
const std::string SummaryFixture = Corpus + "/json/summary.json";

// The block of a summary row: its figures are the points at that size.
uint64_t RowBytes(const json& Doc, const std::string& Level) {
    for (const json& row : Doc["settings"]["rows"])
        if (row["level"] == Level)
            return row["bytes"].get<uint64_t>();
    // ADD_FAILURE records the failure without leaving the function, so a value must still be
    // returned; the test goes on and is reported as failed.
    ADD_FAILURE() << "no row " << Level;
    return 0;
}

// Every figure of the point (its best, median and samples) times Factor.
void Scale(json& Doc, const std::string& Kernel, uint64_t Bytes, double Factor) {
    // Only single-threaded points of that kernel and size change. Samples move with the best and
    // the median, so the point's relative spread stays as it was. Where nothing matches, the
    // document is left as it is.
    for (json& p : Doc["points"])
        if (p["kernel"] == Kernel && p["threads"] == 1 && p["bytes"] == Bytes) {
            p["value"] = p["value"].get<double>() * Factor;
            p["value_median"] = p["value_median"].get<double>() * Factor;
            for (json& s : p["samples"])
                s = s.get<double>() * Factor;
        }
}

// Times and rates get the same factor, so this stands for small scatter between machines, not for
// a faster or slower one. The core clock is kept in the settings, not among the points, and is
// scaled separately.
void ScaleAll(json& Doc, double Factor) {
    for (json& p : Doc["points"]) {
        p["value"] = p["value"].get<double>() * Factor;
        p["value_median"] = p["value_median"].get<double>() * Factor;
        for (json& s : p["samples"])
            s = s.get<double>() * Factor;
    }
    Doc["settings"]["core_clock"]["ghz"] =
        Doc["settings"]["core_clock"]["ghz"].get<double>() * Factor;
}

// The leading zero makes text order equal number order up to 99: node07 sorts before node10. The
// check that unmarked machines follow by name relies on it.
std::string NodeName(int I) {
    return std::string("node") + (I < 10 ? "0" : "") + std::to_string(I);
}

// Writes fifty result files to a temporary folder for each test and reads them back through the
// whole chain. Machine 45 is a latency sweep, which leaves 49 summaries; 7, 23 and 41 each have
// one figure put well off.
class FleetOfFifty : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so the pattern has to be a writable array and not
        // a string literal.
        char pattern[] = "/tmp/vemra-fleet-XXXXXX";
        Dir = mkdtemp(pattern);
        const json base = json::parse(ReadFileText(SummaryFixture));
        for (int i = 0; i < 50; ++i) {
            json doc =
                i == 45 ? json::parse(ReadFileText(Corpus + "/json/latency-sweep.json")) : base;
            // The sweep gets a host name too, because the entry for a file set apart also reports
            // its host.
            doc["machine"]["host"] = NodeName(i) + ".cluster";
            // The remainder runs from 0 to 10, so the factors run from 0.996 to 1.004: machine 0
            // gives -5 and 0.996, machine 7 gives 259 % 11 = 6, so +1 and 1.0008. The
            // multiplication by 0.004 comes first and makes the division by 5 a floating-point
            // one; dividing the integers first would lose the fractions.
            if (doc["test"] == "summary") {
                // Equal machines differ by a few tenths of a per cent.
                ScaleAll(doc, 1 + 0.004 * ((i * 37) % 11 - 5) / 5);
                // The odd factors come on top of the scatter: 1.3 * 1.0008 is 30.1 % up for
                // machine 7, 0.7 * 0.9992 is 30.1 % down for machine 23, and 0.7 * 1.004 is 29.7 %
                // down for machine 41.
                if (i == 7)
                    Scale(doc, "latency", RowBytes(doc, "Memory"), 1.3);
                if (i == 23)
                    Scale(doc, doc["settings"]["kernels"][0], RowBytes(doc, "L1d"), 0.7);
                // Only the clock in the settings drops; the measured points stay, so this machine
                // has just one figure off.
                if (i == 41)
                    doc["settings"]["core_clock"]["ghz"] =
                        doc["settings"]["core_clock"]["ghz"].get<double>() * 0.7;
            }
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before a test reads the folder.
            std::ofstream(Dir + "/" + NodeName(i) + ".json") << doc.dump();
        }
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }

    // The folder is expanded to its files, each file is read, and the table is built from the
    // results, so these tests cover all three steps.
    Fleet Read() const { return BuildFleet(ReadFleetInputs(FleetPaths({Dir}))); }

    std::string Dir;
};

TEST_F(FleetOfFifty, TheThreeOffAreMarkedFirstAndTheOtherTestIsApart) {
    const Fleet fleet = Read();
    EXPECT_EQ(fleet.test, "summary");
    // Assertions, not expectations, guard the counts, since the code below indexes into these
    // lists.
    ASSERT_EQ(fleet.machines.size(), 49u);
    ASSERT_EQ(fleet.apart.size(), 1u);
    EXPECT_EQ(fleet.apart[0].reason, "another test: latency-sweep");
    EXPECT_EQ(fleet.apart[0].host, "node45.cluster");
    ASSERT_EQ(fleet.MarkedCount(), 3u);

    const std::string kernel = json::parse(ReadFileText(SummaryFixture))["settings"]["kernels"][0];
    // Keyed by label because the order among the three depends on their scores, which the test
    // does not fix. The numbers are signed changes in per cent: a latency is worse when it rises,
    // a bandwidth or a clock when it falls.
    const std::map<std::string, std::pair<std::string, double>> odd{
        {"node07.cluster", {"Memory latency", 30}},
        {"node23.cluster", {"L1d " + kernel, -30}},
        {"node41.cluster", {"core clock", -30}}};
    for (size_t m = 0; m < 3; ++m) {
        const FleetMachine& machine = fleet.machines[m];
        ASSERT_TRUE(odd.count(machine.label)) << machine.label << " is marked " << m;
        EXPECT_TRUE(machine.marked);
        // The column is a signed number; a negative one cast to size_t would become a huge index,
        // so it is ruled out first.
        ASSERT_GE(machine.worst_column, 0);
        const auto& [figure, off] = odd.at(machine.label);
        EXPECT_EQ(fleet.columns[static_cast<size_t>(machine.worst_column)].name, figure);
        // The tolerance of one percentage point takes in the scatter: the expected changes are
        // about 30.1, -30.1 and -29.7.
        EXPECT_NEAR(machine.cells[static_cast<size_t>(machine.worst_column)].off_percent, off, 1);
        // A slower memory and a lower clock or bandwidth are all worse.
        EXPECT_EQ(machine.cells[static_cast<size_t>(machine.worst_column)].mark, "worse");
        if (m > 0) {
            EXPECT_GE(fleet.machines[m - 1].score, machine.score);
        }
        // Only the figure that is off is marked.
        EXPECT_EQ(std::count_if(machine.cells.begin(), machine.cells.end(),
                                [](const FleetCell& C) { return !C.mark.empty(); }),
                  1);
    }
    // The rest follow by name, unmarked; the odd three do not move the medians.
    for (size_t m = 3; m < fleet.machines.size(); ++m) {
        EXPECT_FALSE(fleet.machines[m].marked) << fleet.machines[m].label;
        // The first unmarked machine has a marked one before it, placed by score and not by name,
        // so the name order is checked from the next one on.
        if (m > 3) {
            EXPECT_LT(fleet.machines[m - 1].label, fleet.machines[m].label);
        }
    }
    for (const FleetColumn& column : fleet.columns) {
        EXPECT_EQ(column.count, 49u) << column.name;
        // Machines this alike would give a very small spread, so it is held at the floor; 1e-9
        // allows for rounding.
        EXPECT_GE(column.spread_percent, FleetSpreadFloorPercent - 1e-9) << column.name;
    }
}

// A summary's 29 figures do not fit a terminal in one row: the table comes in groups of
// columns no wider than 120, each naming every machine again, with every figure in one group.
TEST_F(FleetOfFifty, TheTableFitsATerminalInGroupsOfColumns) {
    const Fleet fleet = Read();
    std::ostringstream text;
    PrintFleet(fleet, text);
    std::istringstream lines(text.str());
    size_t groups = 0, machineRows = 0;
    std::string line, header;
    bool inTable = false;
    while (std::getline(lines, line)) {
        if (line.rfind("machine ", 0) == 0) {
            ++groups;
            header += line;
            inTable = true;
        } else if (line.empty() || line.rfind("! marks", 0) == 0) {
            inTable = false;
        }
        if (inTable) {
            EXPECT_LE(line.size(), 120u) << line;
        }
        if (inTable && line.rfind(fleet.machines[0].label, 0) == 0)
            ++machineRows;
    }
    EXPECT_GT(groups, 1u);
    EXPECT_EQ(machineRows, groups); // every group names the machine again
    for (const FleetColumn& column : fleet.columns)
        EXPECT_NE(header.find(column.name), std::string::npos) << column.name;
}

TEST_F(FleetOfFifty, TheOutputsHoldTheTableTheMarksAndWhatIsApart) {
    const Fleet fleet = Read();
    std::ostringstream text;
    PrintFleet(fleet, text);
    const std::string printed = text.str();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the text.
    EXPECT_EQ(printed.rfind("fleet: 49 machines of summary (", 0), 0u) << printed;
    EXPECT_NE(printed.find("; 3 marked; 1 file apart\n"), std::string::npos);
    // The marked list names the worst machine first, before the table.
    const size_t list =
        printed.find("marked, the worst first:\n  " + fleet.machines[0].label + ": ");
    EXPECT_NE(list, std::string::npos) << printed;
    EXPECT_LT(list, printed.find("\nmachine "));
    EXPECT_NE(printed.find("\nmedian "), std::string::npos);
    EXPECT_NE(printed.find("node45.json (node45.cluster): another test: latency-sweep"),
              std::string::npos);

    const json j = FleetJson(fleet);
    EXPECT_EQ(j["format"], "vemra-fleet");
    EXPECT_EQ(j["machines"].size(), 49u);
    EXPECT_EQ(j["machines"][0]["label"], fleet.machines[0].label);
    EXPECT_TRUE(j["machines"][0]["marked"].get<bool>());
    EXPECT_EQ(j["figures"].size(), fleet.columns.size());
    EXPECT_EQ(j["apart"][0]["reason"], "another test: latency-sweep");

    const std::string csv = FleetCsv(fleet);
    std::istringstream lines(csv);
    std::string line;
    size_t count = 0, fields = 0;
    while (std::getline(lines, line)) {
        // Counting bare commas gives the number of fields only while no field contains a comma
        // itself.
        const size_t n = static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
        // The header sets the width that every later line must have.
        if (count++ == 0)
            fields = n;
        EXPECT_EQ(n, fields) << line;
    }
    EXPECT_EQ(count, 1 + 49 + 1u); // the header, the machines, the medians
    // Each figure takes two fields, beside seven that do not depend on the figures.
    EXPECT_EQ(fields, 7 + 2 * fleet.columns.size());
    // The first line break ends the header, so finding the label right there means the worst
    // machine has the first data row.
    EXPECT_EQ(csv.find("\n" + fleet.machines[0].label + ","), csv.find('\n'));
}

// Inputs in memory: each case changes one file of a small fleet.
std::vector<FleetInput> SmallFleet(size_t Count) {
    vemra::model::Result base = ParseResultJson(ReadFileText(SummaryFixture));
    // Cleared so that a disturbance in one of these fleets is one that the test itself put there.
    base.disturbances.clear();
    std::vector<FleetInput> inputs;
    for (size_t i = 0; i < Count; ++i) {
        FleetInput input;
        input.path = "runs/" + NodeName(static_cast<int>(i)) + ".json";
        // No file is opened here: the flag is set by hand and the path only serves to name the
        // input.
        input.readable = true;
        input.result = base;
        input.result.machine["host"] = NodeName(static_cast<int>(i));
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// Normal noise of Percent per cent from a seeded generator: the same fleet on every run and
// every library (Box-Muller on the generator's own, fully specified, output).
class TNoise {
public:
    explicit TNoise(double Percent) : FPercent(Percent) {}
    double Factor() {
        const double u1 = (static_cast<double>(FRandom() >> 11) + 1) / 9007199254740993.0;
        const double u2 = static_cast<double>(FRandom() >> 11) / 9007199254740992.0;
        return 1 + FPercent / 100 * std::sqrt(-2 * std::log(u1)) * std::cos(2 * M_PI * u2);
    }

private:
    double FPercent;
    std::mt19937_64 FRandom{44};
};

// A thousand equal machines with 3 % noise on each figure: tested figure by figure at a fixed
// three spreads, about one in ten would be marked by chance alone.
TEST(Fleet, AThousandEqualMachinesWithNoiseAreAlmostNeverMarked) {
    std::vector<FleetInput> inputs = SmallFleet(1000);
    TNoise noise(3);
    for (FleetInput& input : inputs) {
        for (vemra::model::Series& series : input.result.series)
            for (vemra::model::Point& p : series.points)
                p.best *= noise.Factor();
        json& clock = input.result.settings["core_clock"];
        clock["ghz"] = clock["ghz"].get<double>() * noise.Factor();
    }
    const Fleet fleet = BuildFleet(inputs);
    ASSERT_EQ(fleet.machines.size(), 1000u);
    ASSERT_GE(fleet.columns.size(), 20u);
    EXPECT_LE(fleet.MarkedCount(), 10u);
    // The threshold grows with the figures tested, and is never below three spreads.
    EXPECT_GT(fleet.mark_spreads, 4);
    EXPECT_EQ(fleet.tested, 1000 * fleet.columns.size());
    std::ostringstream text;
    PrintFleet(fleet, text);
    ExpectMentions(text.str(), {"! marks a figure more than " + Fixed(fleet.mark_spreads, 1) +
                                    " spreads from the median",
                                std::to_string(fleet.tested) + " figures"});
    const json doc = FleetJson(fleet);
    EXPECT_EQ(doc["mark_spreads"], fleet.mark_spreads);
    EXPECT_EQ(doc["figures_tested"], fleet.tested);
}

// The threshold: a two-sided normal tail of FleetMarkChance shared among the figures tested,
// never below three spreads. Known quantiles: 0.05 / 100 is 3.4808, 0.05 / 29000 is 4.7833.
TEST(Fleet, TheMarkThresholdGrowsWithTheFiguresTested) {
    const struct {
        size_t tested;
        double spreads;
    } cases[] = {{0, 3}, {1, 3}, {18, 3}, {100, 3.4808}, {1421, 4.1370}, {29000, 4.7833}};
    for (const auto& c : cases)
        EXPECT_NEAR(FleetMarkSpreadsFor(c.tested), c.spreads, 1e-3) << c.tested;
}

// Each machine plans its summary rows from the caches it finds: a level's column holds the
// figures of one level at whatever block each machine chose, and says which blocks those were.
TEST(Fleet, ALevelMeasuredAtDifferentBlocksIsMarkedWithTheBlocks) {
    std::vector<FleetInput> inputs = SmallFleet(3);
    vemra::model::Result& odd = inputs[2].result;
    uint64_t from = 0;
    for (json& row : odd.settings["rows"])
        if (row["level"] == "L2") {
            from = row["bytes"];
            row["bytes"] = from + from / 4;
        }
    ASSERT_NE(from, 0u);
    for (vemra::model::Series& series : odd.series)
        for (vemra::model::Point& p : series.points)
            if (series.key.threads == 1 && series.key.variant != "curve" && p.x == from)
                p.x += from / 4;
    const Fleet fleet = BuildFleet(inputs);
    std::ostringstream out;
    PrintFleet(fleet, out);
    ExpectMentions(
        out.str(),
        {" L2 latency*", "\n* L2 latency: measured at 512K on node00, node01; 640K on node02\n"});
    // A level at one block everywhere carries no mark.
    EXPECT_EQ(out.str().find("L1d latency*"), std::string::npos) << out.str();
    const json doc = FleetJson(fleet);
    for (const json& column : doc["figures"]) {
        if (column["name"] == "L2 latency") {
            EXPECT_EQ(column["blocks"], json({from, from + from / 4}));
        }
    }
    EXPECT_EQ(doc["machines"][2]["figures"]["L2 latency"]["bytes"], from + from / 4);
}

TEST(Fleet, FilesThatDoNotBelongAreListedApartWithTheReason) {
    std::vector<FleetInput> inputs = SmallFleet(6);
    // One file against the others: the table keeps the common effort, quick, and this file is the
    // one set apart.
    inputs[1].result.settings["effort"] = "thorough";
    inputs[2].readable = false;
    inputs[2].error = "not a vemra result: the JSON has no \"format\"";
    // What the machine decided differs without setting the file apart.
    inputs[3].result.settings["threads"] = 64;
    inputs[3].result.settings["memory_bytes"] = 1;
    const Fleet fleet = BuildFleet(inputs);
    // Six inputs less the two set apart leave four machines; the entries apart are expected in
    // input order.
    ASSERT_EQ(fleet.apart.size(), 2u);
    EXPECT_EQ(fleet.apart[0].path, "runs/node01.json");
    EXPECT_EQ(
        fleet.apart[0].reason.rfind("other settings: effort thorough (the table's: quick)", 0), 0u)
        << fleet.apart[0].reason;
    EXPECT_EQ(fleet.apart[1].reason, "unreadable: not a vemra result: the JSON has no \"format\"");
    EXPECT_EQ(fleet.machines.size(), 4u);
    // Equal machines: nothing is marked.
    EXPECT_EQ(fleet.MarkedCount(), 0u);

    // --test: the table is of the test asked for, the others apart; none of it is refused.
    EXPECT_EQ(BuildFleet(inputs, "summary").machines.size(), 4u);
    // Three ways to end up without a table: no file of the test asked for, only an unreadable
    // file, and no input at all.
    EXPECT_THROW(BuildFleet(inputs, "latency-sweep"), ResultReadError);
    EXPECT_THROW(BuildFleet({inputs[2]}), ResultReadError);
    EXPECT_THROW(BuildFleet({}), ResultReadError);
}

// A file named twice, whichever way, is one machine: two equal copies would halve the weight
// of every other machine in the median.
TEST(Fleet, AFileGivenTwiceCountsOnceWithANote) {
    std::vector<FleetInput> inputs = SmallFleet(4);
    inputs.push_back(inputs[1]);
    inputs.push_back(inputs[2]);
    inputs.back().path = "runs/./node02.json";
    const Fleet fleet = BuildFleet(inputs);
    EXPECT_EQ(fleet.machines.size(), 4u);
    EXPECT_EQ(fleet.notes,
              (std::vector<std::string>{"runs/node01.json: given more than once, counted once",
                                        "runs/./node02.json: the same file as runs/node02.json, "
                                        "counted once"}));
    std::ostringstream text;
    PrintFleet(fleet, text);
    ExpectMentions(text.str(), {"fleet: 4 machines of summary", "\n  " + fleet.notes[1] + "\n"});
    EXPECT_EQ(FleetJson(fleet)["notes"], json(fleet.notes));
}

// Where nothing can be read, the refusal still says why of each file.
TEST(Fleet, NoReadableFileIsRefusedWithEachReason) {
    std::vector<FleetInput> inputs = SmallFleet(4);
    for (FleetInput& input : inputs)
        input.readable = false;
    inputs[0].error = "not JSON: syntax error at byte 57";
    for (size_t i = 1; i < 4; ++i)
        inputs[i].error = "not a vemra result: the JSON has no \"format\"";
    const struct {
        std::vector<FleetInput> inputs;
        std::string message;
    } cases[] = {
        {{inputs[0]},
         "none of the 1 files is a result that can be read: not JSON: syntax error at byte 57 "
         "(runs/node00.json)"},
        {inputs, "none of the 4 files is a result that can be read: not JSON: syntax error at "
                 "byte 57 (runs/node00.json); not a vemra result: the JSON has no \"format\" "
                 "(runs/node01.json, runs/node02.json, runs/node03.json)"},
    };
    for (const auto& c : cases) {
        try {
            BuildFleet(c.inputs);
            ADD_FAILURE() << "not refused: " << c.message;
        } catch (const ResultReadError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Fleet, MachinesAreNamedByHostFileOrBothAndTheirNotesShown) {
    std::vector<FleetInput> inputs = SmallFleet(4);
    // An older file names no host; two ranks of one host wrote two files.
    inputs[0].result.machine.erase("host");
    // Inputs 2 and 3 now share a host, so the host alone no longer tells them apart and the file
    // name is added. Input 1 keeps its plain host, and input 0, without one, goes by its file
    // name.
    inputs[2].result.machine["host"] = "node03";
    inputs[3].result.disturbances = {"2 ranks of the launcher were started on this host at once"};
    inputs[3].result.clock_warnings = {"the clock moved by 80 ppm"};
    inputs[3].result.complete = false;
    const Fleet fleet = BuildFleet(inputs);
    std::set<std::string> labels;
    for (const FleetMachine& m : fleet.machines)
        labels.insert(m.label);
    EXPECT_EQ(labels, (std::set<std::string>{"node00.json", "node01", "node03 (node02.json)",
                                             "node03 (node03.json)"}));
    // Only input 3 was given anything to note: one disturbance, one clock warning and an
    // incomplete run, which make the three notes expected.
    const auto noted = std::find_if(fleet.machines.begin(), fleet.machines.end(),
                                    [](const FleetMachine& M) { return !M.notes.empty(); });
    ASSERT_NE(noted, fleet.machines.end());
    EXPECT_EQ(noted->notes.size(), 3u);
    std::ostringstream text;
    PrintFleet(fleet, text);
    EXPECT_NE(text.str().find("what may have disturbed a run:\n"), std::string::npos);
    EXPECT_NE(text.str().find("node03 (node03.json): clock: the clock moved by 80 ppm"),
              std::string::npos);

    // Two machines say nothing about which is odd, however far apart.
    std::vector<FleetInput> two = SmallFleet(2);
    // The median of two values lies midway, so both machines are equally far from it and neither
    // can be called the odd one.
    two[1].result.settings["core_clock"]["ghz"] = 0.5;
    const Fleet pair = BuildFleet(two);
    EXPECT_TRUE(pair.too_few);
    EXPECT_EQ(pair.MarkedCount(), 0u);
}

TEST(Fleet, ASweepGivesItsPointsOrTheSizesChosen) {
    const vemra::model::Result sweep =
        ParseResultJson(ReadFileText(Corpus + "/json/latency-sweep.json"));
    const std::vector<FleetFigure> all = FleetFiguresOf(sweep);
    EXPECT_EQ(all.size(), sweep.PointCount());
    const uint64_t first = sweep.series.at(0).points.at(0).x;
    // Size 1 is asked for as well but adds no figure: a size the sweep does not hold is passed
    // over, not refused.
    const std::vector<FleetFigure> chosen = FleetFiguresOf(sweep, {first, 1});
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].value, sweep.series[0].points[0].best);
    EXPECT_EQ(chosen[0].unit, "ns");
    EXPECT_FALSE(chosen[0].higher_is_better);
}

TEST(Fleet, CoreToCoreGivesTheFastestSlowestAndMedianPairOfEachKind) {
    // Four processors on two cores; handoff for every pair, cas for one.
    vemra::model::Result r;
    r.test = "core-to-core";
    r.complete = true;
    // Processors 0 and 2 share one core, 1 and 3 the other, which fits the two short times below,
    // 10 for 0-2 and 12 for 1-3.
    r.settings = {{"processors", {0, 1, 2, 3}},
                  {"kinds", {"handoff", "cas"}},
                  {"repeats", 3},
                  {"groups", {{{"name", "core"}, {"of", {0, 1, 0, 1}}}}}};
    // The source processor is part of the series' key and the target is the point's x. Best and
    // median are equal, so the expected figures hold whichever of them is used.
    const auto add = [&r](const char* Kind, int From, uint64_t To, double Ns) {
        vemra::model::Point p;
        p.x = To;
        p.best = Ns;
        p.median = Ns;
        r.SeriesOf({"core-to-core", Kind, 0, "", "", From}).points.push_back(p);
    };
    // Sorted, the six times are 10, 12, 50, 52, 55 and 60; with an even count the median is the
    // mean of the middle two, (50 + 52) / 2 = 51.
    for (const auto& [from, to, ns] : std::vector<std::tuple<int, uint64_t, double>>{
             {0, 1, 50}, {0, 2, 10}, {0, 3, 60}, {1, 2, 55}, {1, 3, 12}, {2, 3, 52}})
        add("handoff", from, to, ns);
    // With a single pair, the fastest, slowest and median are all that pair's time.
    add("cas", 0, 2, 20);
    std::vector<std::pair<std::string, double>> figures;
    for (const FleetFigure& f : FleetFiguresOf(r)) {
        figures.emplace_back(f.name, f.value);
        EXPECT_EQ(f.unit, "ns");
        EXPECT_FALSE(f.higher_is_better);
    }
    EXPECT_EQ(figures, (std::vector<std::pair<std::string, double>>{{"handoff fastest pair", 10},
                                                                    {"handoff slowest pair", 60},
                                                                    {"handoff median pair", 51},
                                                                    {"cas fastest pair", 20},
                                                                    {"cas slowest pair", 20},
                                                                    {"cas median pair", 20}}));
}

TEST(Fleet, FoldersGiveTheirResultFilesAndAnEmptyOneIsRefused) {
    char pattern[] = "/tmp/vemra-fleet-paths-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::filesystem::create_directory(dir + "/empty");
    std::ofstream(dir + "/empty/notes.txt") << "x";
    std::ofstream(dir + "/b.json") << "{}";
    std::ofstream(dir + "/a.json") << "{}";
    EXPECT_EQ(FleetPaths({dir, dir + "/a.json"}),
              (std::vector<std::string>{dir + "/a.json", dir + "/b.json", dir + "/a.json"}));
    EXPECT_THROW(FleetPaths({dir + "/empty"}), ResultReadError);
    EXPECT_THROW(FleetPaths({dir + "/missing.json"}), ResultReadError);
    // An unreadable file is kept with its reason, without its path twice.
    const std::vector<FleetInput> read = ReadFleetInputs({dir + "/a.json"});
    EXPECT_FALSE(read[0].readable);
    ExpectMentions(read[0].error, {"vemra result", "\"format\""});
    EXPECT_EQ(read[0].error.find(dir), std::string::npos) << read[0].error;
    std::filesystem::remove_all(dir);
}

} // namespace
