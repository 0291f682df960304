/*
 * Turns a finished result into its outputs: the console table with its warnings and notes, the CSV
 * text and the JSON document. Each End takes the whole result at once; the console and CSV ones
 * also use the context that Begin stored, so Begin has to come before them. ResultCsv takes its
 * header and its rows from the same test table entry, and PlacementObtained serves both the
 * warning and the memory line. For CSV and JSON the file name "-" selects the stream given at
 * construction, and a failed write there throws.
 */
#include "resultfile/Reporters.h"

#include "common/SafeFileWriter.h"
#include "hierarchy/Sizes.h"
#include "model/Tests.h"
#include "resultfile/PlainNumber.h"
#include "resultfile/ResultFile.h"
#include "resultfile/ResultJson.h"
#include "resultfile/Text.h"

#include <functional>
#include <map>

namespace vemra::resultfile {

namespace {

template <class T> T Setting(const model::Result& R, const char* Name, T Default) {
    return model::SettingOr<T>(R, Name, Default);
}

// What the run did not get that it asked for: the figures stand, but not for what was asked.
void WarnAboutTheRun(const model::Result& R, std::ostream& Err) {
    if (Setting<std::string>(R, "pages", "") == "2m" &&
        Setting<uint64_t>(R, "huge_page_bytes_obtained", 0) == 0)
        Err << "vemra-cli: warning: no huge pages were obtained; the figures are for 4k pages\n";
    const std::string placement = PlacementObtained(R);
    // PlacementObtained puts " asked," in its text only when the pages are not all on the node or
    // their place is unknown; a full placement reads "node 1 (all 1G there)". This search depends
    // on that wording, so change the two together.
    if (placement.find(" asked,") != std::string::npos)
        Err << "vemra-cli: warning: memory: " << placement << "\n";
    // A result without this setting counts as pinned and gives no warning.
    if (!Setting<bool>(R, "threads_pinned", true))
        Err << "vemra-cli: warning: pinning was refused; the threads ran unpinned\n";
}

} // namespace

std::string CachesText(const hierarchy::Topology& Topo) {
    if (!Topo.HasCaches())
        return "caches: none reported (no markers)";
    std::string text = "caches:";
    for (const hierarchy::CacheInfo& cache : Topo.DataCaches())
        text += " " + cache.Label() +
                (cache.shared_by > 1 ? "/" + std::to_string(cache.shared_by) : "");
    return text;
}

std::string PagesObtained(const model::Result& Result) {
    const std::string pages = Setting<std::string>(Result, "pages", "");
    if (pages != "2m")
        return pages;
    const uint64_t huge = Setting<uint64_t>(Result, "huge_page_bytes_obtained", 0);
    if (huge == 0)
        return pages + " asked for, none obtained: the figures are for 4k pages";
    return pages + " (" + hierarchy::SizeName(huge) + " of " +
           hierarchy::SizeName(Setting<uint64_t>(Result, "block_bytes", 0)) + " obtained)";
}

std::string PlacementObtained(const model::Result& Result) {
    // A missing setting reads as -1 and ends in the empty text, just as a missing or non-object
    // byte record does.
    const int node = Setting<int>(Result, "memory_node", -1);
    const auto found = Result.settings.find("node_bytes_obtained");
    if (node < 0 || found == Result.settings.end() || !found->is_object())
        return {};
    const std::string asked = "node " + std::to_string(node);
    uint64_t total = 0, there = 0;
    std::string list;
    // The keys are node numbers as text. With node 1 and 256M under "0", 768M under "1", total
    // becomes 1G, there 768M and list " and 256M on node 0".
    for (const auto& [name, bytes] : found->items()) {
        if (!bytes.is_number_unsigned())
            continue;
        const uint64_t b = bytes.get<uint64_t>();
        total += b;
        if (name == std::to_string(node))
            there = b;
        else
            list += " and " + hierarchy::SizeName(b) + " on node " + name;
    }
    // Must come before the comparison below: with nothing counted, there and total are both 0 and
    // would read as everything in place.
    if (total == 0)
        return asked + " asked, the kernel did not say where the pages are";
    // A sweep's series each have a block: the figures are all of them together.
    const int blocks = Setting<int>(Result, "node_blocks", 1);
    const std::string ofBlocks = blocks > 1 ? " of its " + std::to_string(blocks) + " blocks" : "";
    if (there == total)
        return asked + " (all " + hierarchy::SizeName(total) + ofBlocks + " there)";
    return asked + " asked, obtained " + hierarchy::SizeName(there) + ofBlocks + " on " + asked +
           list;
}

void ConsoleReporter::End(const model::Result& Result) {
    WarnAboutTheRun(Result, FErr);
    if (const std::string placement = PlacementObtained(Result); !placement.empty())
        FOut << "memory: " << placement << "\n";
    if (FPrint)
        FPrint(FContext, Result, FOut);
    // A CV of one or two runs says nothing: the tables show "?" and say why once.
    bool unknown = false, doubtful = false;
    // One pass gathers both flags, so each note is printed at most once, after the table, however
    // many points need it.
    for (const model::Series& series : Result.series)
        for (const model::Point& p : series.points) {
            unknown = unknown || p.SpreadUnknown();
            doubtful = doubtful || !p.Doubt().empty();
        }
    if (unknown)
        FOut << UnknownSpreadNote << "\n";
    const model::TestInfo* test = model::FindTest(Result.test);
    if (doubtful && !(test && test->marks_own_doubts))
        FOut << DoubtNote << "\n";
    if (!Result.complete)
        FOut << FContext.incomplete_note << "\n";
    FOut.flush();
}

std::string ResultCsv(const model::Result& Result, std::string_view IncompleteNote) {
    const model::TestInfo* test = model::FindTest(Result.test);
    // An unknown test has no columns to name, so the text is empty, without even the incomplete
    // note.
    if (!test)
        return {};
    std::string csv;
    const auto column = [&csv](std::string_view Name) {
        (csv += csv.empty() || csv.back() == '\n' ? "" : ",") += Name;
    };
    for (const char* field : test->key_fields)
        column(field);
    column(test->x_field);
    column(test->value_field);
    column(test->median_field);
    column("cv");
    for (const char* extra : test->extra_fields)
        column(extra);
    csv += "\n";
    for (const model::Series& series : Result.series)
        for (const model::Point& p : series.points) {
            std::string row;
            const auto cell = [&row](const std::string& Text) {
                (row += row.empty() ? "" : ",") += Text;
            };
            // The cells must follow the header's order: key fields, x, value, median, cv, then the
            // extras.
            for (const std::string_view field : test->key_fields)
                cell(KeyFieldText(field, series.key));
            cell(std::to_string(p.x));
            cell(PlainNumber(p.best));
            cell(PlainNumber(p.median));
            cell(p.CvKnown() ? PlainNumber(p.cv) : ""); // empty: not known
            for (const char* extra : test->extra_fields)
                cell(PlainNumber(p.Extra(extra)));
            csv += row + "\n";
        }
    if (!Result.complete)
        (csv += "# ").append(IncompleteNote) += "\n";
    return csv;
}

namespace {

// A failed write to standard output is an error like any other.
void WriteToStdout(std::ostream& Stdout, const std::string& Text) {
    // A buffered stream may report a failure only when flushed, so the state is tested after the
    // flush.
    Stdout << Text;
    Stdout.flush();
    if (!Stdout)
        throw std::runtime_error("Cannot write to standard output.");
}

} // namespace

void CsvReporter::End(const model::Result& Result) {
    const std::string csv = ResultCsv(Result, FContext.incomplete_note);
    if (FFileName == "-")
        WriteToStdout(FStdout, csv);
    else
        WriteWholeFile(FFileName, csv);
}

void JsonReporter::End(const model::Result& Result) {
    if (FFileName != "-") {
        WriteResultJson(ResultJson(Result), FFileName);
        return;
    }
    // Two spaces of indent, with non-ASCII text kept as it is; the replace handler puts U+FFFD for
    // invalid UTF-8, where the default handler would throw.
    WriteToStdout(FStdout, ResultJson(Result).dump(
                               2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                               "\n");
}

} // namespace vemra::resultfile
