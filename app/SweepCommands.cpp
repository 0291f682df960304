// The hierarchy sweeps on the command line: load-to-use latency (latency-sweep) and the
// bandwidth of the standard kernels (bandwidth-sweep), each drawn as a chart over block sizes.

#include "app/ResultPictures.h"
#include "app/TestCommand.h"
#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/LatencySweep.h"
#include "resultfile/SweepTables.h"
#include "widgets/SweepChart.h"
#include "widgets/TChart.h"

#include <CLI/CLI.hpp>
#include <QImage>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

// Given to the bandwidth command as its explanation. By this count a copy between two arrays of
// 500 MB in 0.1 s moves 1000 MB, which is 10 GB/s.
const char* const BandwidthSweepFooter =
    "Bytes are counted as STREAM counts them: read and write 1 array, copy 2, triad 3 (the -nt\n"
    "kernels as their plain kinds), mix-3-1 4, mix-2-1 3 and mix-1-1 2 (reads per write, each\n"
    "array its own); write-allocate traffic is not counted. GB/s are 10^9 bytes per second;\n"
    "best is the highest of the repeats, each timed after a warm-up run.";

// Serves both sweeps: the kind and the title are derived from the result, not from the command
// that was called. The file name chooses the path, PNG being written directly and other formats
// going through a chart that is filled on request.
void SaveSweepPicture(const vemra::model::Result& Result, const rf::RunContext& Context,
                      const std::string& FileName) {
    const std::vector<TSweepMarker> markers = CacheMarkers(Context.topology);
    if (PictureFormat(FileName) == "png") {
        SaveSweepChartPng(FileName, SweepKindOf(Result), SweepTitle(Result), SweepSeriesOf(Result),
                          markers);
        return;
    }
    // The callback borrows Result and markers by reference, so it has to run before this function
    // returns.
    SavePrintedChart(
        [&](TChart& Chart) {
            ShowSweep(Chart, SweepKindOf(Result), SweepTitle(Result), SweepSeriesOf(Result),
                      markers, false);
        },
        FileName);
}

// The options write straight into FSettings while the command line is parsed, and the later steps
// read the same object. An option that is not given leaves the engine's default in place.
class TLatencySweepOptions : public TTestOptions {
public:
    void Add(CLI::App& Verb) override {
        h::LatencySettings& s = FSettings;
        AddSizeOption(
            Verb, "--max-size", s.max_bytes,
            "largest block, e.g. 64K, 512M, 2G (default: 4 x the largest cache, 256M to 1G)");
        AddPagesOption(Verb, s.pages, "4k, or 2m for transparent huge pages (default 4k)");
        // The parser gets the whole settings object and stores its outcome there itself, unlike
        // the kernel list below, which is returned and assigned.
        AddParsedOption(
            Verb, "--pattern", [&s](const std::string& T) { h::SetChasePattern(s, T); },
            "random (no prefetcher can guess), sequential, stride:N (one load every N bytes, N a "
            "multiple of 8 up to 4096: where the prefetchers give up) or page (one load per page, "
            "pages in random order: the translation buffers' reach; x is the pages touched times "
            "the page size) (default random)",
            "random|sequential|stride:N|page");
        // CLI11 converts the text and refuses what is not a number. No range is attached to the
        // option here, unlike the summary's --repeats.
        Verb.add_option("--repeats", s.repeats, "timed runs per size (default 5)")->type_name("N");
        AddMemoryNodeOption(Verb, s.memory_node);
    }
    void Check(const h::Topology& Topo) override { h::CheckLatencySettings(FSettings, Topo); }
    void Estimate(const h::Topology& Topo, std::ostream& Err) override {
        PrintEstimate(Err, "latency-sweep", h::EstimatedSeconds(FSettings, Topo));
    }
    vemra::model::Result Run(rf::RunSession& Session, const h::Topology& Topo) override {
        return h::RunLatencySweep(FSettings, Topo, Session.Clock(), Session.Cancel(),
                                  Session.reports);
    }

private:
    h::LatencySettings FSettings;
};

// Works like the latency options except for the thread list, which stays text until Check has a
// topology to read it against. Check must therefore come before Estimate and Run, which would
// otherwise use the default threads and ignore what was asked for.
class TBandwidthSweepOptions : public TTestOptions {
public:
    void Add(CLI::App& Verb) override {
        h::BandwidthSettings& s = FSettings;
        // A given list replaces the default kernels as a whole; it does not add to them.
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
        // One asks for a single point and the other for the end of a sweep, so together they would
        // contradict each other and are refused while parsing.
        size->excludes(max);
        AddMemoryNodeOption(Verb, s.memory_node);
        Verb.add_option("--repeats", s.repeats,
                        "timed runs per point, each after a warm-up run (default 10)")
            ->type_name("N");
    }
    void Check(const h::Topology& Topo) override {
        // The count of logical processors gives "all" its meaning: on a machine with 8 of them it
        // stands for 8 threads. Without --threads the default list stays.
        if (FThreads)
            FSettings.threads = h::ParseThreadList(*FThreads, Topo.logical_processors);
        // Comes after the thread list is filled in, so that the check covers the threads that will
        // really run.
        h::CheckBandwidthSettings(FSettings, Topo);
    }
    void Estimate(const h::Topology& Topo, std::ostream& Err) override {
        PrintEstimate(Err, "bandwidth-sweep", h::EstimatedSeconds(FSettings, Topo));
    }
    vemra::model::Result Run(rf::RunSession& Session, const h::Topology& Topo) override {
        // A validation failure ends here: no figure is printed or written as if valid.
        return h::RunBandwidthSweep(FSettings, Topo, Session.Clock(), Session.Cancel(),
                                    Session.reports);
    }

private:
    h::BandwidthSettings FSettings;
    // Empty when --threads was not given, which differs from an empty text that was given and
    // still has to be parsed.
    std::optional<std::string> FThreads;
};

} // namespace

// One shared description, built on the first call. The null entry means that this command has no
// explanation text, where the bandwidth sweep passes its footer.
const TTestCommand& LatencySweepCommand() {
    static const TTestCommand command{
        "latency-sweep",
        "load-to-use latency in ns, from 4K blocks out to main memory",
        nullptr,
        [] { return std::make_unique<TLatencySweepOptions>(); },
        rf::PrintLatencySweep,
        SaveSweepPicture};
    return command;
}

// Differs from the latency sweep in its options, table printer and explanation, but uses the same
// picture function, which tells the two apart by the test name stored in the result.
const TTestCommand& BandwidthSweepCommand() {
    static const TTestCommand command{
        "bandwidth-sweep",
        "sustained GB/s of read, write, copy and triad, one thread and all, out to main memory",
        BandwidthSweepFooter,
        [] { return std::make_unique<TBandwidthSweepOptions>(); },
        rf::PrintBandwidthSweep,
        SaveSweepPicture};
    return command;
}
