#include "app/SweepCommands.h"

#include "app/ChartReporter.h"
#include "app/ResultOutput.h"
#include "common/PrintableText.h"
#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/CoreToCore.h"
#include "hierarchy/LatencySweep.h"
#include "hierarchy/LoadedLatency.h"
#include "hierarchy/Sizes.h"
#include "hierarchy/Summary.h"
#include "hierarchy/Topology.h"
#include "resultfile/ResultFile.h"
#include "resultfile/RunSession.h"

#include <CLI/CLI.hpp>
#include <atomic>
#include <cmath>
#include <csignal>
#include <map>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

const char* const BandwidthSweepFooter =
    "Bytes are counted as STREAM counts them: read and write 1 array, copy 2, triad 3 (the -nt\n"
    "kernels as their plain kinds); write-allocate traffic is not counted. GB/s are 10^9 bytes\n"
    "per second; best is the highest of the repeats after the first, which warms up.";

namespace {

constexpr int ExitCancelled = 130;
const char* const IncompleteNote = "incomplete: stopped by Ctrl-C; the points measured so far";

// Ctrl-C asks the running test to stop between two timed runs.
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

// The flag of each setting the engine may refuse.
std::string FlagOf(const std::string& Field) {
    static const std::map<std::string, std::string> flags = {
        {"max_size", "--max-size"}, {"size", "--size"},       {"pages", "--pages"},
        {"pattern", "--pattern"},   {"repeats", "--repeats"}, {"kernels", "--kernels"},
        {"threads", "--threads"},   {"kernel", "--kernel"},   {"delays", "--delays"},
        {"cpus", "--cpus"},         {"kind", "--kind"},
    };
    const auto found = flags.find(Field);
    return found == flags.end() ? Field : found->second;
}

// Options bound straight to the engine's settings; what the engine refuses while parsing
// is a usage error naming the flag.
template <class F> auto Parsed(const char* Flag, F Parse) {
    return [Flag, Parse](const std::string& Text) {
        try {
            Parse(Text);
        } catch (const h::SettingError& e) {
            throw CLI::ValidationError(Flag, e.what());
        }
    };
}

CLI::Option* AddSizeOption(CLI::App& Verb, const char* Flag, uint64_t& Bytes,
                           const std::string& Help) {
    return Verb
        .add_option_function<std::string>(
            Flag, Parsed(Flag, [&Bytes](const std::string& Text) { Bytes = h::ParseSize(Text); }),
            Help)
        ->type_name("S");
}

void AddPagesOption(CLI::App& Verb, h::PageMode& Pages, const std::string& Help) {
    Verb.add_option_function<std::string>(
            "--pages",
            Parsed("--pages", [&Pages](const std::string& T) { Pages = h::ParsePageMode(T); }),
            Help)
        ->type_name("4k|2m");
}

// The files an engine test may write, in the order its help lists them.
void AddTestFileOptions(CLI::App& Verb, TCliOptions& Options) {
    AddFileOption(Verb, "--csv", Options.Csv, "save the points as CSV (- for stdout)");
    AddJsonOption(Verb, Options);
    AddFileOption(Verb, "--chart", Options.Chart, "save the chart as .png, .bmp, .jpg or .ppm");
}

// One engine test from the command line: the settings are checked and the outputs refused
// before anything is measured; the run is a session with Ctrl-C and a progress bar; the
// reporters (table, CSV, JSON, chart) each get the result, and one that cannot write costs
// none of the others.
using TRunTest = std::function<vemra::model::Result(rf::RunSession&, const h::Topology&)>;

int RunEngineTest(const TCliOptions& Options, TCliContext& Context, const h::Topology& Topo,
                  const std::function<void()>& CheckSettings, const TRunTest& Run) {
    try {
        CheckSettings();
    } catch (const h::SettingError& e) {
        throw TUsageError(FlagOf(e.field) + ": " + e.what());
    }
    CheckOutputs(Options);

    rf::RunSession session;
    TSigintCancels sigint(session.Cancel());
    TProgressBar bar(Context.Err, Context.Hooks.ShowProgress);
    session.reports.progress = [&](const h::SweepProgress& P) {
        bar.Show(static_cast<int64_t>(P.index), static_cast<int64_t>(P.count), P.what);
        if (Context.Hooks.OnSweepPoint)
            Context.Hooks.OnSweepPoint(P, session.Cancel());
    };
    vemra::model::Result result = Run(session, Topo);
    bar.Finish();
    const rf::ClockRecord clock = session.Finish();
    for (const std::string& warning : clock.warnings)
        Context.Err << "vemra-cli: warning: " << warning << "\n";
    session.Complete(result, rf::MachineJson(Topo), clock);

    rf::RunContext run;
    run.test = result.test;
    run.topology = Topo;
    // A name from the machine may hold escape sequences or bytes that are not UTF-8.
    run.processor = PrintableText(result.machine.value("processor", std::string("unknown")));
    run.incomplete_note = IncompleteNote;

    std::vector<vemra::OutputWrite> writes;
    const auto add = [&](vemra::OutputRequest Request, std::unique_ptr<rf::Reporter> Reporter) {
        std::shared_ptr<rf::Reporter> reporter = std::move(Reporter);
        reporter->Begin(run);
        writes.push_back({std::move(Request), [reporter, &result] { reporter->End(result); }});
    };
    add({"", "-"}, std::make_unique<rf::ConsoleReporter>(Context.Text(Options), Context.Err));
    if (Options.Csv)
        add({"--csv", *Options.Csv}, std::make_unique<rf::CsvReporter>(*Options.Csv, Context.Out));
    if (Options.Json)
        add({"--json", *Options.Json},
            std::make_unique<rf::JsonReporter>(*Options.Json, Context.Out));
    if (Options.Chart)
        add({"--chart", *Options.Chart}, std::make_unique<TChartReporter>(*Options.Chart));
    const bool written = vemra::WriteOutputs(writes, Context.Err);
    if (!result.complete)
        return ExitCancelled;
    return written ? 0 : 1;
}

} // namespace

void AddLatencySweepOptions(CLI::App& Verb, TCliOptions& Options) {
    h::LatencySettings& s = Options.LatencySweep;
    AddSizeOption(Verb, "--max-size", s.max_bytes,
                  "largest block, e.g. 64K, 512M, 2G (default: 4 x the largest cache, 256M to 1G)");
    AddPagesOption(Verb, s.pages, "4k, or 2m for transparent huge pages (default 4k)");
    Verb.add_option_function<std::string>(
            "--pattern",
            Parsed("--pattern",
                   [&s](const std::string& T) { s.pattern = h::ParseChasePattern(T); }),
            "random (no prefetcher can guess) or sequential (default random)")
        ->type_name("random|sequential");
    Verb.add_option("--repeats", s.repeats, "timed runs per size (default 5)")->type_name("N");
    AddTestFileOptions(Verb, Options);
}

void AddBandwidthSweepOptions(CLI::App& Verb, TCliOptions& Options) {
    h::BandwidthSettings& s = Options.BandwidthSweep;
    Verb.add_option_function<std::string>(
            "--kernels",
            Parsed("--kernels", [&s](const std::string& T) { s.kernels = h::ParseKernelList(T); }),
            "list of " + h::KernelNames() + " (default all)")
        ->type_name("L");
    // The count of processors is known only once the topology is read.
    Verb.add_option("--threads", Options.Threads, "list of thread counts or all (default 1,all)")
        ->type_name("L");
    CLI::Option* size =
        AddSizeOption(Verb, "--size", s.size_bytes, "one point: the total of the kernel's arrays");
    CLI::Option* max =
        AddSizeOption(Verb, "--max-size", s.max_bytes,
                      "sweep from 16K to S (default: 4 x the largest cache, 256M to 1G)");
    size->excludes(max);
    Verb.add_option("--repeats", s.repeats,
                    "repetitions per point, the first a warm-up (default 10)")
        ->type_name("N");
    AddTestFileOptions(Verb, Options);
}

int RunLatencySweepVerb(const TCliOptions& Options, TCliContext& Context) {
    const h::Topology topo = h::ReadTopology();
    const h::LatencySettings& settings = Options.LatencySweep;
    return RunEngineTest(
        Options, Context, topo, [&] { h::CheckLatencySettings(settings, topo); },
        [&](rf::RunSession& Session, const h::Topology& Topo) {
            return h::RunLatencySweep(settings, Topo, Session.Clock(), Session.Cancel(),
                                      Session.reports);
        });
}

int RunBandwidthSweepVerb(const TCliOptions& Options, TCliContext& Context) {
    const h::Topology topo = h::ReadTopology();
    h::BandwidthSettings settings = Options.BandwidthSweep;
    return RunEngineTest(
        Options, Context, topo,
        [&] {
            if (Options.Threads)
                settings.threads = h::ParseThreadList(*Options.Threads, topo.logical_processors);
            h::CheckBandwidthSettings(settings, topo);
        },
        [&](rf::RunSession& Session, const h::Topology& Topo) {
            // A validation failure ends here: no figure is printed or written as if valid.
            return h::RunBandwidthSweep(settings, Topo, Session.Clock(), Session.Cancel(),
                                        Session.reports);
        });
}

void AddLoadedLatencyOptions(CLI::App& Verb, TCliOptions& Options) {
    h::LoadedSettings& s = Options.LoadedLatency;
    AddSizeOption(Verb, "--size", s.size_bytes,
                  "the chase's block (default: 4 x the largest cache, 256M to 1G: main memory)");
    AddPagesOption(Verb, s.pages,
                   "the chase's pages: 4k, or 2m for transparent huge pages (default 4k)");
    Verb.add_option_function<std::string>(
            "--kernel",
            Parsed("--kernel",
                   [&s](const std::string& T) {
                       const std::vector<std::string> kernels = h::ParseKernelList(T);
                       if (kernels.size() != 1)
                           throw h::SettingError("kernel", "one kernel, not a list; use one of " +
                                                               h::KernelNames());
                       s.kernel = kernels.front();
                   }),
            "the load: one of " + h::KernelNames() + " (default read)")
        ->type_name("K");
    Verb.add_option_function<std::string>(
            "--threads",
            Parsed("--threads", [&s](const std::string& T) { s.threads = h::ParseLoadThreads(T); }),
            "load threads, each on a processor of its own (default all: every one but the "
            "chase's)")
        ->type_name("N|all");
    Verb.add_option_function<std::string>(
            "--delays",
            Parsed("--delays", [&s](const std::string& T) { s.delays = h::ParseDelayList(T); }),
            "ns after each cache line of the load, a point each (default "
            "0,5,10,20,50,100,200,500,1000,2000)")
        ->type_name("L");
    Verb.add_option("--repeats", s.repeats, "timed chase runs per point (default 5)")
        ->type_name("N");
    AddTestFileOptions(Verb, Options);
}

int RunLoadedLatencyVerb(const TCliOptions& Options, TCliContext& Context) {
    const h::Topology topo = h::ReadTopology();
    const h::LoadedSettings& settings = Options.LoadedLatency;
    return RunEngineTest(
        Options, Context, topo, [&] { h::CheckLoadedSettings(settings, topo); },
        [&](rf::RunSession& Session, const h::Topology& Topo) {
            // A validation failure of the load arrays ends here, as the bandwidth sweep's does.
            return h::RunLoadedLatency(settings, Topo, Session.Clock(), Session.Cancel(),
                                       Session.reports);
        });
}

void AddCoreToCoreOptions(CLI::App& Verb, TCliOptions& Options) {
    h::CoreToCoreSettings& s = Options.CoreToCore;
    Verb.add_option_function<std::string>(
            "--kind",
            Parsed("--kind", [&s](const std::string& T) { s.kinds = h::ParseHandoffKinds(T); }),
            "list of handoff, cas (default handoff): a store answered by a store, or "
            "compare-and-swap both ways (see below)")
        ->type_name("L");
    Verb.add_option_function<std::string>(
            "--cpus",
            Parsed("--cpus", [&s](const std::string& T) { s.cpus = h::ParseProcessorList(T); }),
            "the processors to pair, e.g. 0-3,6 (default every allowed one); each unordered "
            "pair is measured once")
        ->type_name("L");
    Verb.add_option("--repeats", s.repeats, "timed runs of at least 2 ms per pair (default 5)")
        ->type_name("N");
    AddTestFileOptions(Verb, Options);
}

int RunCoreToCoreVerb(const TCliOptions& Options, TCliContext& Context) {
    const h::Topology topo = h::ReadTopology();
    const h::CoreToCoreSettings& settings = Options.CoreToCore;
    return RunEngineTest(
        Options, Context, topo,
        [&] {
            h::CheckCoreToCoreSettings(settings, topo);
            // Unpinned, the two threads may share a processor or wander: the figures would
            // mean nothing, so the test does not run at all.
            h::CheckPinning(h::ChosenProcessors(settings, topo));
        },
        [&](rf::RunSession& Session, const h::Topology& Topo) {
            const size_t pairs = h::ProcessorPairs(h::ChosenProcessors(settings, Topo)).size();
            const double seconds = h::EstimatedSeconds(settings, pairs);
            Context.Err << "core-to-core: " << pairs << (pairs == 1 ? " pair" : " pairs") << " x "
                        << settings.kinds.size()
                        << (settings.kinds.size() == 1 ? " kind" : " kinds") << ", about "
                        << (seconds < 10
                                ? std::to_string(std::max(1, static_cast<int>(std::ceil(seconds))))
                                : std::to_string(static_cast<int>(seconds)))
                        << " s\n";
            return h::RunCoreToCore(settings, Topo, Session.Clock(), Session.Cancel(),
                                    Session.reports);
        });
}

void AddSummaryOptions(CLI::App& Verb, TCliOptions& Options) {
    h::SummarySettings& s = Options.Summary;
    CLI::Option* quick =
        Verb.add_flag_callback(
                "--quick", [&s] { s.effort = h::SummaryEffort::Quick; },
                "shorter runs, fewer repeats, a coarser curve: a few seconds, wider spread")
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    CLI::Option* thorough = Verb.add_flag_callback(
        "--thorough", [&s] { s.effort = h::SummaryEffort::Thorough; },
        "longer runs, more repeats, a finer curve: a few minutes, narrower spread");
    quick->excludes(thorough);
    AddSizeOption(Verb, "--size", s.memory_bytes,
                  "the Memory row's block (default: 4 x the largest cache, 256M to 1G)");
    // 0 would mean the effort's choice to the engine; here it is refused like any count.
    Verb.add_option_function<std::string>(
            "--repeats",
            [&s](const std::string& T) {
                try {
                    s.repeats = ParseWholeNumber("--repeats", T, 1, h::MaxRepeats);
                } catch (const TUsageError&) {
                    throw CLI::ValidationError("--repeats", "'" + T +
                                                                "' is not allowed; allowed: 1 to " +
                                                                std::to_string(h::MaxRepeats));
                }
            },
            "timed runs per figure (default 5; quick 3, thorough 10)")
        ->type_name("N");
    AddTestFileOptions(Verb, Options);
}

int RunSummaryVerb(const TCliOptions& Options, TCliContext& Context) {
    const h::Topology topo = h::ReadTopology();
    const h::SummarySettings& settings = Options.Summary;
    return RunEngineTest(
        Options, Context, topo, [&] { h::CheckSummarySettings(settings, topo); },
        [&](rf::RunSession& Session, const h::Topology& Topo) {
            return h::RunSummary(settings, Topo, Session.Clock(), Session.Cancel(),
                                 Session.reports);
        });
}
