// The latency sweep on the command line: load-to-use latency over block sizes, drawn as a chart
// of ns per load over a log2 size axis with the caches marked.

#include "app/ResultPictures.h"
#include "app/TestCommand.h"
#include "hierarchy/LatencySweep.h"
#include "resultfile/LatencySweepTable.h"
#include "resultfile/Reporters.h"
#include "widgets/IncompleteMark.h"
#include "widgets/SizePlot.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

// Builds the chart's title from the settings kept in the result, not from the options, so it
// describes the run as recorded. A missing pattern or pages setting reads as empty text. The word
// "pages" is added only when 4k was requested; otherwise the text from PagesObtained stands alone.
std::string LatencySweepTitle(const vemra::model::Result& Result) {
    const std::string pages = rf::PagesObtained(Result);
    return "Load-to-use latency (" + vemra::model::SettingOr<std::string>(Result, "pattern", "") +
           ", " + pages +
           (vemra::model::SettingOr<std::string>(Result, "pages", "") == "4k" ? " pages" : "") +
           ")";
}

void SaveLatencySweepPicture(const vemra::model::Result& Result, const rf::RunContext& Context,
                             const std::string& FileName) {
    SaveSizePlotPicture(TSizePlotKind::Latency, LatencySweepTitle(Result) + IncompleteMark(Result),
                        Result, Context, FileName);
}

// Holds one set of settings through the life of a command. Add binds the options to FSettings,
// parsing writes into it, and Check, Estimate and Run then read it, so these three are meaningful
// only after parsing.
class TLatencySweepOptions : public TTestOptions {
public:
    void Add(CLI::App& Verb) override {
        h::LatencySettings& s = FSettings;
        AddSizeOption(
            Verb, "--max-size", s.max_bytes,
            "largest block, e.g. 64K, 512M, 2G (default: 4 x the largest cache, 256M to 1G)");
        AddPagesOption(Verb, s.pages, "4k, or 2m for transparent huge pages (default 4k)");
        // The lambda runs when the command line is parsed, after Add has returned. That works
        // because s refers to the member FSettings, so this object must outlive the parsing.
        AddParsedOption(
            Verb, "--pattern", [&s](const std::string& T) { h::SetChasePattern(s, T); },
            "random (no prefetcher can guess), sequential, stride:N (one load every N bytes, N a "
            "multiple of 8 up to 4096: where the prefetchers give up) or page (one load per page, "
            "pages in random order: the translation buffers' reach; x is the pages touched times "
            "the page size) (default random)",
            "random|sequential|stride:N|page");
        AddRepeatsOption(Verb, s.repeats, "timed runs per size (default 5)");
        AddMemoryNodeOption(Verb, s.memory_node);
    }
    void Check(const h::Topology& Topo) override { h::CheckLatencySettings(FSettings, Topo); }
    TEstimate Estimate(const h::Topology& Topo) override {
        return {h::EstimatedSeconds(FSettings, Topo), ""};
    }
    // The session supplies the clock, the cancel token and the report callbacks, the same three
    // things a window's step receives from the worker.
    vemra::model::Result Run(rf::RunSession& Session, const h::Topology& Topo) override {
        return h::RunLatencySweep(FSettings, Topo, Session.Clock(), Session.Cancel(),
                                  Session.reports);
    }

private:
    // Starts with the defaults of LatencySettings; an option that is not given leaves its field as
    // it was.
    h::LatencySettings FSettings;
};

// Constructing this object at program start is what registers the command; nothing here refers to
// it by name. The factory lambda makes a fresh options object for each call, so settings don't
// carry over. The null pointer stands where the loaded-latency command passes its explanation
// text.
const RegisterTestCommand latencySweepCommand{
    {10, "latency-sweep", "load-to-use latency in ns, from 4K blocks out to main memory", nullptr,
     [] { return std::make_unique<TLatencySweepOptions>(); }, rf::PrintLatencySweep,
     SaveLatencySweepPicture}};

} // namespace
