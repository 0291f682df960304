#include "app/SweepCommands.h"

#include "app/ResultOutput.h"
#include "common/StopWatch.h"
#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/Topology.h"
#include "resultfile/ResultFile.h"
#include "widgets/SweepChart.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <map>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

const char* const BandwidthSweepFooter =
    "Bytes are counted as STREAM counts them: read and write 1 array, copy 2, triad 3 (the -nt\n"
    "kernels as their plain kinds); write-allocate traffic is not counted. GB/s are 10^9 bytes\n"
    "per second; best is the highest of the repeats after the first, which warms up.";

namespace {

constexpr int MaxRepeats = 1000;
constexpr int ExitCancelled = 130;

// Ctrl-C asks the running sweep to stop after its current point.
std::atomic<h::CancelToken*> GCancelToken{nullptr};

extern "C" void CancelOnSigint(int) {
    if (h::CancelToken* token = GCancelToken.load())
        token->Cancel();
}

class TSigintCancels {
public:
    explicit TSigintCancels(h::CancelToken& Token) {
        GCancelToken.store(&Token);
        struct sigaction action {};
        action.sa_handler = CancelOnSigint;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &FPrevious);
    }
    ~TSigintCancels() {
        sigaction(SIGINT, &FPrevious, nullptr);
        GCancelToken.store(nullptr);
    }
    TSigintCancels(const TSigintCancels&) = delete;
    TSigintCancels& operator=(const TSigintCancels&) = delete;

private:
    struct sigaction FPrevious {};
};

uint64_t ParseSizeOption(const std::string& Option, const std::string& Text) {
    try {
        return h::ParseSize(Text);
    } catch (const h::SettingError& e) {
        throw h::SettingError(Option + ": " + e.what());
    }
}

std::string Fixed(double Value, int Decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
    // Files and tables use the decimal point whatever the user's locale.
    for (char* c = text; *c; ++c)
        if (*c == ',')
            *c = '.';
    return text;
}

std::string Padded(const std::string& Text, size_t Width) {
    return Text.size() >= Width ? Text : std::string(Width - Text.size(), ' ') + Text;
}

std::string CachesText(const h::Topology& Topo) {
    if (!Topo.HasCaches())
        return "caches: none reported (no markers)";
    std::string text = "caches:";
    for (const h::CacheInfo& cache : Topo.DataCaches())
        text += " " + cache.Label() +
                (cache.shared_by > 1 ? "/" + std::to_string(cache.shared_by) : "");
    return text;
}

std::vector<TSweepMarker> Markers(const h::Topology& Topo) {
    std::vector<TSweepMarker> markers;
    for (const h::CacheInfo& cache : Topo.DataCaches())
        markers.push_back({cache.Label(), cache.bytes});
    return markers;
}

// The engine's calibrated clock, from the stopwatch the window's tests use.
double CalibratedHz() {
    TStopWatch stopWatch;
    stopWatch.SetMode(tmCycleCounter);
    return static_cast<double>(stopWatch.GetClockSpeed(false));
}

// Progress on Err, and the hook a caller may watch each point with.
h::ProgressFn Progress(TProgressBar& Bar, TCliContext& Context, h::CancelToken& Cancel) {
    return [&Bar, &Context, &Cancel](const h::SweepProgress& P) {
        Bar.Show(static_cast<int64_t>(P.index), static_cast<int64_t>(P.count), P.what);
        if (Context.Hooks.OnSweepPoint)
            Context.Hooks.OnSweepPoint(P, Cancel);
    };
}

// The files a sweep verb may write, in the order its help lists them.
void AddSweepFileOptions(CLI::App& Verb, TCliOptions& Options) {
    AddFileOption(Verb, "--csv", Options.Csv, "save the points as CSV");
    AddJsonOption(Verb, Options);
    AddFileOption(Verb, "--chart", Options.Chart, "save the chart as .png, .bmp, .jpg or .ppm");
}

// What a sweep verb holds while it runs: the calibrated clock, Ctrl-C as a request to stop,
// and the progress bar. It lives as long as the verb, so Ctrl-C never ends the program while
// the results are being written.
class TSweepRun {
public:
    explicit TSweepRun(TCliContext& Context)
        : FContext(Context), FHz(CalibratedHz()), FSigint(Cancel),
          FBar(Context.Err, Context.Hooks.ShowProgress) {}
    h::TscClock Clock() const { return h::TscClock{FHz}; }
    h::ProgressFn Progress() { return ::Progress(FBar, FContext, Cancel); }
    // Ends the bar and the clock check once the sweep has returned.
    rf::ClockRecord Finish() {
        FBar.Finish();
        return FinishClockCheck(FContext.Clock, FHz, FContext.Err);
    }

    h::CancelToken Cancel;

private:
    TCliContext& FContext;
    const double FHz;
    TSigintCancels FSigint;
    TProgressBar FBar;
};

void SaveSweepChart(const std::string& FileName, TSweepKind Kind, const std::string& Title,
                    const std::vector<TSweepSeries>& Series, const h::Topology& Topo) {
    if (PictureFormat(FileName) == "png") {
        SaveSweepChartPng(FileName, Kind, Title, Series, Markers(Topo));
        return;
    }
    TChart chart;
    chart.SetStyle(SweepPrintStyle());
    ShowSweep(chart, Kind, Title, Series, Markers(Topo), false);
    SavePicture(chart.RenderToImage(QSize(960, 540), 2), FileName);
}

const char* IncompleteNote = "incomplete: stopped by Ctrl-C; the points measured so far";

} // namespace

void AddLatencySweepOptions(CLI::App& Verb, TCliOptions& Options) {
    Verb.add_option("--max-size", Options.MaxSize,
                    "largest block, e.g. 64K, 512M, 2G (default: 4 x the largest cache, "
                    "256M to 1G)")
        ->type_name("S");
    Verb.add_option("--pages", Options.Pages, "4k, or 2m for transparent huge pages (default 4k)")
        ->type_name("4k|2m");
    Verb.add_option("--pattern", Options.Pattern,
                    "random (no prefetcher can guess) or sequential (default random)")
        ->type_name("random|sequential");
    Verb.add_option_function<std::string>(
            "--repeats", [&Options](const std::string& V) { Options.Repeats = V; },
            "timed runs per size (default 5)")
        ->type_name("N");
    AddSweepFileOptions(Verb, Options);
}

void AddBandwidthSweepOptions(CLI::App& Verb, TCliOptions& Options) {
    Verb.add_option("--kernels", Options.Kernels,
                    "list of read, write, copy, triad, write-nt, copy-nt (default all)")
        ->type_name("L");
    Verb.add_option("--threads", Options.Threads, "list of thread counts or all (default 1,all)")
        ->type_name("L");
    CLI::Option* size =
        Verb.add_option("--size", Options.Size, "one point: the total of the kernel's arrays")
            ->type_name("S");
    CLI::Option* max =
        Verb.add_option("--max-size", Options.MaxSize,
                        "sweep from 16K to S (default: 4 x the largest cache, 256M to 1G)")
            ->type_name("S");
    size->excludes(max);
    Verb.add_option_function<std::string>(
            "--repeats", [&Options](const std::string& V) { Options.Repeats = V; },
            "repetitions per point, the first a warm-up (default 10)")
        ->type_name("N");
    AddSweepFileOptions(Verb, Options);
}

namespace {

// Every setting is checked before anything is allocated or written.
h::LatencySettings LatencySettingsOf(const TCliOptions& Options, const h::Topology& Topo) {
    h::LatencySettings settings;
    if (!Options.MaxSize.empty())
        settings.max_bytes = ParseSizeOption("--max-size", Options.MaxSize);
    settings.pages = h::ParsePageMode(Options.Pages);
    settings.pattern = h::ParseChasePattern(Options.Pattern);
    if (Options.Repeats)
        settings.repeats = ParseWholeNumber("--repeats", *Options.Repeats, 1, MaxRepeats);
    h::CheckLatencySettings(settings, Topo);
    if (!Options.Chart.value_or("").empty())
        PictureFormat(*Options.Chart);
    return settings;
}

// The page mode as obtained: a huge-page request that got none is said, never shown as 2m.
std::string PagesObtained(const h::LatencyResult& Result, std::ostream& Err) {
    std::string pages = h::PageModeName(Result.settings.pages);
    if (Result.settings.pages != h::PageMode::Huge2M)
        return pages;
    if (Result.huge_page_bytes_obtained == 0) {
        Err << "vemra-cli: warning: no huge pages were obtained; the figures are for 4k pages\n";
        return pages + " asked for, none obtained: the figures are for 4k pages";
    }
    return pages + " (" + h::SizeName(Result.huge_page_bytes_obtained) + " of " +
           h::SizeName(Result.block_bytes) + " obtained)";
}

h::BandwidthSettings BandwidthSettingsOf(const TCliOptions& Options, const h::Topology& Topo) {
    h::BandwidthSettings settings;
    if (!Options.Kernels.empty())
        settings.kernels = h::ParseKernelList(Options.Kernels);
    // Without a list the engine runs one thread and then all of them.
    if (!Options.Threads.empty())
        settings.threads = h::ParseThreadList(Options.Threads, Topo.logical_processors);
    if (!Options.Size.empty())
        settings.size_bytes = ParseSizeOption("--size", Options.Size);
    if (!Options.MaxSize.empty())
        settings.max_bytes = ParseSizeOption("--max-size", Options.MaxSize);
    if (Options.Repeats)
        settings.repeats = ParseWholeNumber("--repeats", *Options.Repeats, 1, MaxRepeats);
    h::CheckBandwidthSettings(settings, Topo);
    if (!Options.Chart.value_or("").empty())
        PictureFormat(*Options.Chart);
    return settings;
}

} // namespace

int RunLatencySweepVerb(const TCliOptions& Options, TCliContext& Context) {
    const h::Topology topo = h::ReadTopology();
    const h::LatencySettings settings = LatencySettingsOf(Options, topo);

    TSweepRun run(Context);
    const h::LatencyResult result =
        h::RunLatencySweep(settings, topo, run.Clock(), run.Cancel, run.Progress(), nullptr);
    const rf::ClockRecord clock = run.Finish();

    const nlohmann::json machine = rf::MachineJson(topo);
    std::ostream& out = Context.Text(Options);
    const std::string pages = PagesObtained(result, Context.Err);
    out << "processor: " << machine.value("processor", std::string("unknown")) << "; "
        << CachesText(topo) << "; pages: " << pages
        << "; pattern: " << h::ChasePatternName(result.settings.pattern)
        << "; repeats: " << result.settings.repeats << "\n";
    out << "    size   ns best  ns median    CV %\n";
    TSweepSeries series;
    series.Name = h::ChasePatternName(result.settings.pattern);
    for (const h::LatencyPoint& p : result.points) {
        out << Padded(h::SizeName(p.bytes), 8) << Padded(Fixed(p.ns, 2), 10)
            << Padded(Fixed(p.ns_median, 2), 11) << Padded(Fixed(p.cv * 100, 1), 8) << "\n";
        series.Points.push_back({p.bytes, p.ns});
    }
    if (!result.complete)
        out << IncompleteNote << "\n";

    if (!Options.Csv.value_or("").empty())
        SaveText(rf::LatencyCsv(result, IncompleteNote), *Options.Csv);
    if (!Options.Json.value_or("").empty())
        SaveResultJson(rf::ResultDocument("latency-sweep", result.complete,
                                          rf::LatencySettingsJson(result), machine, clock,
                                          rf::LatencyPointsJson(result), nlohmann::json::object()),
                       *Options.Json, Context.Out);
    if (!Options.Chart.value_or("").empty())
        SaveSweepChart(*Options.Chart, TSweepKind::Latency,
                       "Load-to-use latency (" + h::ChasePatternName(result.settings.pattern) +
                           ", " + pages +
                           (result.settings.pages == h::PageMode::Small ? " pages" : "") + ")",
                       {series}, topo);
    return result.complete ? 0 : ExitCancelled;
}

int RunBandwidthSweepVerb(const TCliOptions& Options, TCliContext& Context) {
    const h::Topology topo = h::ReadTopology();
    const h::BandwidthSettings settings = BandwidthSettingsOf(Options, topo);

    TSweepRun run(Context);
    // A validation failure ends here: no figure is printed or written as if valid.
    const h::BandwidthResult result =
        h::RunBandwidthSweep(settings, topo, run.Clock(), run.Cancel, run.Progress(), nullptr);
    const rf::ClockRecord clock = run.Finish();

    const nlohmann::json machine = rf::MachineJson(topo);
    std::ostream& out = Context.Text(Options);
    std::string threads;
    for (const unsigned t : result.settings.threads)
        threads += (threads.empty() ? "" : ",") + std::to_string(t);
    out << "processor: " << machine.value("processor", std::string("unknown")) << "; "
        << CachesText(topo) << "; threads: " << threads << "; vector width: " << result.vector_width
        << "; pinned: " << (result.pinned ? "yes" : "no, pinning was refused")
        << "; repeats: " << result.settings.repeats << " (first dropped)\n";
    if (!result.pinned)
        Context.Err << "vemra-cli: warning: pinning was refused; the threads ran unpinned\n";

    // A table per kernel, a series per kernel and thread count.
    std::vector<TSweepSeries> series;
    std::map<std::pair<int, unsigned>, size_t> seriesOf;
    for (const h::Kernel kernel : result.settings.kernels) {
        bool header = false;
        for (const h::BandwidthPoint& p : result.points) {
            if (p.kernel != kernel)
                continue;
            if (!header) {
                out << "\n"
                    << h::KernelName(kernel) << "\n"
                    << "    size  threads  GB/s best  GB/s median    CV %\n";
                header = true;
            }
            out << Padded(h::SizeName(p.bytes), 8) << Padded(std::to_string(p.threads), 9)
                << Padded(Fixed(p.gb_s, 2), 11) << Padded(Fixed(p.gb_s_median, 2), 13)
                << Padded(Fixed(p.cv * 100, 1), 8) << "\n";
            const auto key = std::make_pair(static_cast<int>(p.kernel), p.threads);
            if (!seriesOf.count(key)) {
                seriesOf[key] = series.size();
                series.push_back({h::KernelName(p.kernel) + " " + std::to_string(p.threads) +
                                      (p.threads == 1 ? " thread" : " threads"),
                                  {},
                                  -1,
                                  false});
            }
            series[seriesOf[key]].Points.push_back({p.bytes, p.gb_s});
        }
    }
    if (!result.complete)
        out << IncompleteNote << "\n";

    if (!Options.Csv.value_or("").empty())
        SaveText(rf::BandwidthCsv(result, IncompleteNote), *Options.Csv);
    if (!Options.Json.value_or("").empty())
        SaveResultJson(rf::ResultDocument("bandwidth-sweep", result.complete,
                                          rf::BandwidthSettingsJson(result), machine, clock,
                                          rf::BandwidthPointsJson(result),
                                          nlohmann::json::object()),
                       *Options.Json, Context.Out);
    if (!Options.Chart.value_or("").empty())
        SaveSweepChart(*Options.Chart, TSweepKind::Bandwidth,
                       "Bandwidth (" + result.vector_width + ")", series, topo);
    return result.complete ? 0 : ExitCancelled;
}
