/*
 * Carries one measurement command of the command-line tool from its parsed options to its written
 * results, and holds the command registry and the option helpers that such commands use. Option
 * parsers turn bad text into a CLI11 validation error, so it is refused before anything is
 * measured. RunTestCommand then keeps a fixed order: Ctrl-C handling, checks of settings and
 * outputs, the wait for the host, the estimate, the session, the measurement and last the writing.
 * One cancel token links the stages: the signal handler and the watch on standard output set it,
 * and the wait for the host reads it.
 */
#include "app/TestCommand.h"

#include "app/ChartReporter.h"
#include "app/ResultOutput.h"
#include "common/HostLock.h"
#include "common/PrintableText.h"
#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/KernelTable.h"
#include "hierarchy/Runner.h"
#include "hierarchy/Sizes.h"
#include "model/SettingError.h"
#include "resultfile/OpenMetrics.h"
#include "resultfile/ResultFile.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

// The status a shell reports for a command ended by SIGINT: 128 + 2.
constexpr int ExitCancelled = 130;
const char* const IncompleteNote = "incomplete: stopped by Ctrl-C; the points measured so far";

// Ctrl-C asks the running test to stop between two timed runs.
std::atomic<h::CancelToken*> GCancelToken{nullptr};

// Runs in signal context, so it does no more than load the pointer and cancel. Null means that no
// run has published its token.
extern "C" void CancelOnSigint(int) {
    if (h::CancelToken* token = GCancelToken.load())
        token->Cancel();
}

// Routes SIGINT to one token for as long as the object lives. The token is borrowed and must
// outlive it. Only one may exist at a time, because the destructor clears the shared pointer
// whoever set it.
class TSigintCancels {
public:
    explicit TSigintCancels(h::CancelToken& Token) {
        // Published before the handler is installed, so that the first signal already finds a
        // token.
        GCancelToken.store(&Token);
        struct sigaction action {};
        action.sa_handler = CancelOnSigint;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &FPrevious);
    }
    ~TSigintCancels() {
        // The reverse of the constructor: the former handler comes back first, then the pointer is
        // cleared.
        sigaction(SIGINT, &FPrevious, nullptr);
        GCancelToken.store(nullptr);
    }
    // A copy would put the former handler back and clear the token while the first object still
    // relies on both.
    TSigintCancels(const TSigintCancels&) = delete;
    TSigintCancels& operator=(const TSigintCancels&) = delete;

private:
    struct sigaction FPrevious {};
};

} // namespace

namespace {

// The list is built on the first call, so a registration made by a static initialiser works
// whichever source file is initialised first.
std::vector<TTestCommand>& RegisteredCommands() {
    static std::vector<TTestCommand> commands;
    return commands;
}

} // namespace

const std::vector<TTestCommand>& TestCommands() {
    return RegisteredCommands();
}

// Keeps the list sorted by Place, with equal places in the order of registration: into 10, 20, 30
// a second 20 goes just before the 30. An insertion can move the elements, so a pointer to a
// command must not be kept across a later registration.
RegisterTestCommand::RegisterTestCommand(TTestCommand Command) {
    std::vector<TTestCommand>& commands = RegisteredCommands();
    const auto at =
        std::upper_bound(commands.begin(), commands.end(), Command.Place,
                         [](int Place, const TTestCommand& Other) { return Place < Other.Place; });
    commands.insert(at, std::move(Command));
}

// Links a setting's field name to its option: "memory_node" gives "--memory-node".
std::string FlagOf(const std::string& Field) {
    std::string flag = "--" + Field;
    for (char& c : flag)
        if (c == '_')
            c = '-';
    return flag;
}

// The callback runs while CLI11 parses, so Flag, kept as a bare pointer, and whatever Parse refers
// to must still exist then. Only a SettingError is translated into an error about the flag; other
// exceptions pass through unchanged.
CLI::Option* AddParsedOption(CLI::App& Verb, const char* Flag,
                             std::function<void(const std::string&)> Parse, const std::string& Help,
                             const char* TypeName) {
    return Verb
        .add_option_function<std::string>(
            Flag,
            [Flag, Parse = std::move(Parse)](const std::string& Text) {
                // "--size= --json x" hands the next option over as the value.
                if (Text.rfind("--", 0) == 0)
                    throw CLI::ValidationError(Flag, "no value given ('" + Text +
                                                         "' is the next option)");
                try {
                    Parse(Text);
                } catch (const vemra::model::SettingError& e) {
                    throw CLI::ValidationError(Flag, e.what());
                }
            },
            Help)
        ->type_name(TypeName);
}

// Bytes is written during parsing, not here, and keeps its earlier value when ParseSize throws.
CLI::Option* AddSizeOption(CLI::App& Verb, const char* Flag, uint64_t& Bytes,
                           const std::string& Help) {
    return AddParsedOption(
        Verb, Flag, [&Bytes](const std::string& Text) { Bytes = h::ParseSize(Text); }, Help, "S");
}

void AddRepeatsOption(CLI::App& Verb, int& Repeats, const std::string& Help) {
    AddParsedOption(
        Verb, "--repeats",
        [&Repeats](const std::string& T) {
            // AddParsedOption translates only SettingError, so the usage error is reworded as one,
            // with the allowed range.
            try {
                Repeats = ParseWholeNumber("--repeats", T, 1, h::MaxRepeats);
            } catch (const TUsageError&) {
                throw vemra::model::SettingError("repeats", "'" + T +
                                                                "' is not allowed; allowed: 1 to " +
                                                                std::to_string(h::MaxRepeats));
            }
        },
        Help, "N");
}

void AddPagesOption(CLI::App& Verb, h::PageMode& Pages, const std::string& Help) {
    AddParsedOption(
        Verb, "--pages", [&Pages](const std::string& T) { Pages = h::ParsePageMode(T); }, Help,
        "4k|2m");
}

void AddMemoryNodeOption(CLI::App& Verb, int& Node) {
    AddParsedOption(
        Verb, "--memory-node",
        [&Node](const std::string& T) {
            size_t used = 0;
            int value = -1;
            try {
                value = std::stoi(T, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            // stoi stops at the first character it can't use, so "1x" gives 1 with used = 1 of 2
            // characters and is refused. It accepts "+1", hence the test of the first character.
            // Empty text makes stoi throw, and used == 0 then ends the test before front() is
            // reached.
            if (used == 0 || used != T.size() || value < 0 || T.front() == '+')
                throw vemra::model::SettingError("memory_node", "'" + T +
                                                                    "' is not a node number; "
                                                                    "use 0, 1, ...");
            Node = value;
        },
        "the NUMA node whose memory the blocks are bound to, before any page is touched "
        "(default: where the measuring thread first touches them); what was obtained is "
        "reported",
        "N");
}

void AddOneKernelOption(CLI::App& Verb, std::string& Kernel, const std::string& Help) {
    AddParsedOption(
        Verb, "--kernel",
        [&Kernel](const std::string& T) {
            const std::vector<std::string> kernels = h::ParseKernelList(T);
            // The list parser is reused for its checks of the names; a list of two kernels is
            // refused here.
            if (kernels.size() != 1)
                throw vemra::model::SettingError("kernel", "one kernel, not a list; use one of " +
                                                               h::KernelNames());
            Kernel = kernels.front();
        },
        Help, "K");
}

void PrintEstimate(std::ostream& Err, const char* Verb, const TTestOptions::TEstimate& Estimate) {
    // A negative time means there is no estimate, and nothing is printed.
    if (Estimate.Seconds < 0)
        return;
    // The start of the run is added here, so Estimate.Seconds must not include it.
    Err << Verb << ": " << (Estimate.What.empty() ? "" : Estimate.What + ", ")
        << h::AboutSeconds(h::RunStartSeconds + Estimate.Seconds) << "\n"
        << std::flush;
}

namespace {

const char* const ReaderGoneMessage =
    "vemra-cli: standard output was closed (its reader quit) and no file was asked for; "
    "the run stopped\n";

// What the stages of a test's command share.
struct TCommandJob {
    // The three references are borrowed from RunTestCommand's caller and must outlive the job.
    const TTestCommand& Command;
    const TCliOptions& Options;
    TCliContext& Context;
    std::shared_ptr<h::CancelToken> Cancel;
    // With no file to write, figures whose only reader has gone (| head, | true) are lost:
    // the run stops at the next point instead of measuring for nothing.
    bool OnlyStdout;
};

// For CSV and JSON "-" means standard output, so "--csv -" alone still gives true while "--csv
// a.csv" gives false. A chart or an OpenMetrics file always counts as a file.
bool OnlyStdout(const TCliOptions& Options) {
    return !Options.Chart && !Options.OpenMetrics && (!Options.Csv || *Options.Csv == "-") &&
           (!Options.Json || *Options.Json == "-");
}

// False when a file was asked for, even if the reader has left, and false when no OutputClosed
// hook is set.
bool ReaderGone(const TCommandJob& Job) {
    return Job.OnlyStdout && Job.Context.Hooks.OutputClosed && Job.Context.Hooks.OutputClosed();
}

// With --one-per-node, waits for the run before this one on the host; false when stopped
// while waiting. Turn is held until the results are written: the next rank's calibration
// must not overlap this one's last point.
bool TakeHostTurn(const TCommandJob& Job, const vemra::LaunchFacts& Launch,
                  std::unique_ptr<vemra::HostLock>& Turn) {
    const TCliOptions& options = Job.Options;
    if (options.LockDir && !options.OnePerNode)
        throw TUsageError("--lock-dir is the folder of --one-per-node's lock; give both");
    // Without the option Turn stays null and the run starts at once.
    if (!options.OnePerNode)
        return true;
    const std::string folder = options.LockDir.value_or("/tmp");
    try {
        vemra::CheckLockFolder(folder);
    } catch (const vemra::HostLockError& e) {
        throw TUsageError(e.what());
    }
    // The first callback says that the run is waiting; the second lets a Ctrl-C end the wait,
    // after which Held() tells whether the turn was obtained.
    Turn = std::make_unique<vemra::HostLock>(
        folder, Launch.host,
        [&Job, host = Launch.host](const std::string& File) {
            Job.Context.Err << "vemra-cli: waiting for the other run on " << host << " to end ("
                            << File << ")\n"
                            << std::flush;
        },
        [&Job] { return Job.Cancel->Cancelled(); });
    return Turn->Held();
}

// Slurm says only which of the host's ranks this is, not how many there are.
void NoteSharedHost(rf::RunSession& Session, const TCliOptions& Options,
                    const vemra::LaunchFacts& Launch) {
    // A count above 1 is given as a number, such as "4 ranks"; otherwise the text says "several".
    if (!Options.OnePerNode && Launch.SharedHost())
        Session.AddDisturbance((Launch.ranks_on_host > 1 ? std::to_string(Launch.ranks_on_host)
                                                         : std::string("several")) +
                               " ranks of the launcher were started on this host at once "
                               "(--one-per-node makes them take turns)");
}

// Measure's result; where the reader of standard output can go, it is looked for ten times a
// second, as a Ctrl-C would be pressed, and the run stopped (StoppedForReader) once it has.
vemra::model::Result MeasureWatchingReader(const TCommandJob& Job,
                                           const std::function<vemra::model::Result()>& Measure,
                                           std::atomic<bool>& StoppedForReader) {
    // The jthread's destructor asks the watch to stop and joins it, also when Measure throws, so
    // the references it captures stay valid. The return can come up to about 100 ms late for that
    // reason.
    std::optional<std::jthread> watch;
    if (Job.OnlyStdout && Job.Context.Hooks.OutputClosed)
        watch.emplace([&](std::stop_token Stop) {
            while (!Stop.stop_requested()) {
                if (ReaderGone(Job)) {
                    // Set before the cancel, so whoever sees the run stopped can already tell this
                    // reason from a Ctrl-C.
                    StoppedForReader = true;
                    Job.Cancel->Cancel();
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    return Measure();
}

// The run's clock record and disturbances in its result, their warnings said.
void CompleteResult(rf::RunSession& Session, const nlohmann::json& Machine,
                    vemra::model::Result& Result, std::ostream& Err) {
    const rf::ClockRecord clock = Session.Finish();
    for (const std::string& warning : clock.warnings)
        Err << "vemra-cli: warning: " << warning << "\n";
    // The disturbances are printed only after this call, which brings the session's own into
    // Result.
    Session.Complete(Result, Machine, clock);
    for (const std::string& note : Result.disturbances)
        Err << "vemra-cli: warning: " << note << "\n";
}

// The console's table, then each file asked for; false when one could not be written.
bool WriteResults(const TCommandJob& Job, const rf::RunContext& Run,
                  const std::shared_ptr<rf::LivePrinter>& Live,
                  const vemra::model::Result& Result) {
    const TCliOptions& options = Job.Options;
    TCliContext& context = Job.Context;
    std::vector<vemra::OutputWrite> writes;
    // Begin runs at once, while End waits until WriteOutputs calls the stored function. That
    // function refers to Result, which must therefore stay alive and unchanged until then.
    const auto add = [&](vemra::OutputRequest Request, std::unique_ptr<rf::Reporter> Reporter) {
        std::shared_ptr<rf::Reporter> reporter = std::move(Reporter);
        reporter->Begin(Run);
        writes.push_back({std::move(Request), [reporter, &Result] { reporter->End(Result); }});
    };
    rf::Printer print = Job.Command.Print;
    // A live printer has already shown partial results, so it also ends the table in place of the
    // command's Print.
    if (Live)
        print = [Live](const rf::RunContext& C, const vemra::model::Result& R, std::ostream& Out) {
            Live->End(C, R, Out);
        };
    add({"", "-"}, std::make_unique<rf::ConsoleReporter>(context.Text(options), context.Err,
                                                         std::move(print)));
    if (options.Csv)
        add({"--csv", *options.Csv}, std::make_unique<rf::CsvReporter>(*options.Csv, context.Out));
    if (options.Json)
        add({"--json", *options.Json},
            std::make_unique<rf::JsonReporter>(*options.Json, context.Out));
    if (options.Chart)
        add({"--chart", *options.Chart},
            std::make_unique<TChartReporter>(*options.Chart, Job.Command.SavePicture));
    if (options.OpenMetrics)
        add({"--openmetrics", *options.OpenMetrics},
            std::make_unique<rf::OpenMetricsReporter>(*options.OpenMetrics));
    return vemra::WriteOutputs(writes, context.Err);
}

} // namespace

// Returns 0 for a complete run with its outputs written, 1 when an output failed or the reader
// left, and 130 when stopped. A stopped run still writes the points it has, and 130 then takes
// precedence over a failed write. Wrong settings leave as TUsageError.
int RunTestCommand(const TTestCommand& Command, TTestOptions& Settings, const TCliOptions& Options,
                   TCliContext& Context) {
    // Ctrl-C is caught from the start: one during the clock's calibration (the first 0.4 s)
    // stops the run as surely as one during a point.
    const auto cancel = std::make_shared<h::CancelToken>();
    TSigintCancels sigint(*cancel);
    const h::Topology topo = h::ReadTopology();
    try {
        Settings.Check(topo);
    } catch (const vemra::model::SettingError& e) {
        throw TUsageError(FlagOf(e.field) + ": " + e.what());
    }
    // Done before the wait and the measurement, so that an output refused here costs no measuring
    // time.
    CheckOutputs(Options);
    const vemra::LaunchFacts launch = vemra::ReadLaunchFacts();
    const TCommandJob job{Command, Options, Context, cancel, OnlyStdout(Options)};
    // Declared at this level so that the lock lasts past WriteResults to the end of the function.
    std::unique_ptr<vemra::HostLock> turn;
    if (!TakeHostTurn(job, launch, turn))
        return ExitCancelled;
    // The reader may have left during the wait for the host.
    if (ReaderGone(job)) {
        Context.Err << ReaderGoneMessage;
        return 1;
    }
    // Said only of a run that starts.
    PrintEstimate(Context.Err, Command.Name, Settings.Estimate(topo));

    rf::RunSession session(0, cancel);
    NoteSharedHost(session, Options, launch);
    TProgressBar bar(Context.Err, Context.Hooks.ShowProgress);
    session.reports.progress = [&](const h::RunProgress& P) {
        bar.Show(static_cast<int64_t>(P.index), static_cast<int64_t>(P.count), P.what);
        // The hook is handed the cancel token too, so it can stop the run at a point.
        if (Context.Hooks.OnRunPoint)
            Context.Hooks.OnRunPoint(P, session.Cancel());
    };
    // A name from the machine may hold escape sequences or bytes that are not UTF-8.
    rf::RunContext run;
    run.test = Command.Name;
    run.topology = topo;
    const nlohmann::json machine = rf::MachineJson(topo);
    run.processor = PrintableText(machine.value("processor", std::string("unknown")));
    run.incomplete_note = IncompleteNote;
    std::shared_ptr<rf::LivePrinter> live;
    if (Command.MakeLive) {
        live = Command.MakeLive();
        session.reports.partial = [&](const vemra::model::Result& SoFar) {
            // Takes the progress bar off the console before the partial results are printed.
            bar.Clear();
            live->Partial(run, SoFar, Context.Text(Options));
        };
    }
    std::atomic<bool> stoppedForReader{false};
    vemra::model::Result result = MeasureWatchingReader(
        job, [&] { return Settings.Run(session, topo); }, stoppedForReader);
    bar.Finish();
    // Checked before the result is completed, so nothing is written for a reader that has gone.
    if (stoppedForReader) {
        Context.Err << ReaderGoneMessage;
        return 1;
    }
    CompleteResult(session, machine, result, Context.Err);
    const bool written = WriteResults(job, run, live, result);
    if (!result.complete)
        return ExitCancelled;
    return written ? 0 : 1;
}
