// The bandwidth sweep on the command line: the standard kernels' GB/s over block sizes, on one
// thread and on all, drawn as a chart over a log2 size axis with the caches marked.

#include "app/ResultPictures.h"
#include "app/TestCommand.h"
#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/KernelTable.h"
#include "resultfile/BandwidthSweepTable.h"
#include "widgets/IncompleteMark.h"
#include "widgets/SizePlot.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <string>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

const char* const BandwidthSweepFooter =
    "Bytes are counted as STREAM counts them: read and write 1 array, copy 2, triad 3 (the -nt\n"
    "kernels as their plain kinds), mix-3-1 4, mix-2-1 3 and mix-1-1 2 (reads per write, each\n"
    "array its own); write-allocate traffic is not counted. GB/s are 10^9 bytes per second;\n"
    "best is the highest of the repeats, each timed after a warm-up run.";

// The vector width in the title comes from the result's own settings, so the picture names what
// was measured; a result without that setting leaves the brackets empty.
void SaveBandwidthSweepPicture(const vemra::model::Result& Result, const rf::RunContext& Context,
                               const std::string& FileName) {
    SaveSizePlotPicture(TSizePlotKind::Bandwidth,
                        "Bandwidth (" +
                            vemra::model::SettingOr<std::string>(Result, "vector_width", "") + ")" +
                            IncompleteMark(Result),
                        Result, Context, FileName);
}

// Check has to run before Estimate and Run, because it turns the text in FThreads into the thread
// counts that both read from FSettings. The object must also outlive parsing, since the options
// added in Add write straight into its members.
class TBandwidthSweepOptions : public TTestOptions {
public:
    void Add(CLI::App& Verb) override {
        h::BandwidthSettings& s = FSettings;
        // Capturing s by reference stays valid after Add returns: s is itself a reference, so the
        // lambda ends up bound to FSettings, not to a local.
        AddParsedOption(
            Verb, "--kernels", [&s](const std::string& T) { s.kernels = h::ParseKernelList(T); },
            "list of " + h::KernelNames() + " (default all)", "L");
        // The count of processors is known only once the topology is read.
        Verb.add_option("--threads", FThreads, "list of thread counts or all (default 1,all)")
            ->type_name("L");
        CLI::Option* size = AddSizeOption(Verb, "--size", s.size_bytes,
                                          "one point: the total of the kernel's arrays");
        CLI::Option* max =
            AddSizeOption(Verb, "--max-size", s.max_bytes,
                          "sweep from 16K to S (default: 4 x the largest cache, 256M to 1G)");
        // CLI11 applies the exclusion both ways and refuses the pair while parsing, so a single
        // point and a sweep limit never arrive together.
        size->excludes(max);
        AddMemoryNodeOption(Verb, s.memory_node);
        AddRepeatsOption(Verb, s.repeats,
                         "timed runs per point, each after a warm-up run (default 10)");
    }
    void Check(const h::Topology& Topo) override {
        // Parsed ahead of the check, so that the check sees the counts asked for; without
        // --threads the default in FSettings stands.
        if (FThreads)
            FSettings.threads = h::ParseThreadList(*FThreads, Topo.logical_processors);
        h::CheckBandwidthSettings(FSettings, Topo);
    }
    TEstimate Estimate(const h::Topology& Topo) override {
        return {h::EstimatedSeconds(FSettings, Topo), ""};
    }
    vemra::model::Result Run(rf::RunSession& Session, const h::Topology& Topo) override {
        // A validation failure ends here: no figure is printed or written as if valid.
        return h::RunBandwidthSweep(FSettings, Topo, Session.Clock(), Session.Cancel(),
                                    Session.reports);
    }

private:
    h::BandwidthSettings FSettings;
    // Empty optional means the option was not given; a given but empty list still reaches
    // ParseThreadList.
    std::optional<std::string> FThreads;
};

// The factory runs once for each parser built, so every command line starts from default settings.
const RegisterTestCommand bandwidthSweepCommand{
    {20, "bandwidth-sweep",
     "sustained GB/s of read, write, copy and triad, one thread and all, out to main memory",
     BandwidthSweepFooter, [] { return std::make_unique<TBandwidthSweepOptions>(); },
     rf::PrintBandwidthSweep, SaveBandwidthSweepPicture}};

} // namespace
