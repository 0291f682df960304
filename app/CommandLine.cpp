#include "app/CommandLine.h"

#include "app/CommandSupport.h"
#include "app/CompareCommand.h"
#include "app/FleetCommand.h"
#include "app/TestCommand.h"
#include "app/WindowCommands.h"
#include "common/Version.h"
#include "hierarchy/Sizes.h"
#include "model/SettingError.h"
#include "resultfile/ClockCheck.h"
#include "widgets/VemraApplication.h"

#include "common/Errors.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <iterator>
#include <span>
#include <system_error>

namespace {

// One row per verb: its name and help, the options it takes, and what runs it.
struct TVerb {
    const char* Name;
    const char* Description;
    const char* Footer;
    void (*AddOptions)(CLI::App& Verb, TCliOptions& Options);
    int (*Run)(const TCliOptions& Options, TCliContext& Context);
};

const TVerb Verbs[] = {
    {"info", "the window caption, the measured clock, the clock check and the system description",
     nullptr, AddJsonOption, RunInfo},
    {"overhead", "time the random-index loop alone", nullptr, AddJsonOption, RunOverhead},
    {"latency", "time 400,000,000 random assignments (measures the overhead first)", nullptr,
     AddJsonOption, RunLatency},
    {"latency-graph", "assignments per second for 512 block sizes", nullptr, AddGraphOptions,
     RunLatencyGraph},
    {"bandwidth", "copy bandwidth per iteration", nullptr, AddBandwidthOptions, RunBandwidth},
    {"compare", "compare two results of the same test (JSON files or saved reports)", nullptr,
     AddCompareOptions, RunCompareVerb},
    {"fleet",
     "results of one test from many machines in one table, the odd machines marked (files or "
     "folders)",
     nullptr, AddFleetOptions, RunFleetVerb},
};

// The verbs of the window's tests come before the engine's tests, the others after them.
constexpr size_t WindowVerbCount = 5;

constexpr const char* Version = "vemra-cli " VEMRA_VERSION_STRING;

// The files an engine test may write, in the order its help lists them.
void AddTestFileOptions(CLI::App& Verb, TCliOptions& Options) {
    AddFileOption(Verb, "--csv", Options.Csv, "save the points as CSV (- for stdout)",
                  PathKind::FileOrStdout);
    AddJsonOption(Verb, Options);
    AddFileOption(Verb, "--chart", Options.Chart, "save the chart as .png, .bmp, .jpg or .ppm");
    AddFileOption(Verb, "--openmetrics", Options.OpenMetrics,
                  "save the figures for Prometheus (text format, replaced whole; for "
                  "node_exporter's textfile collector name it *.prom)");
    AddLauncherOptions(Verb, Options);
}

// The parser and the settings each engine test's options are bound to.
struct TParser {
    std::unique_ptr<CLI::App> App;
    std::vector<std::unique_ptr<TTestOptions>> TestSettings; // in the order of TestCommands()
};

// One sub-command per row of the verb table, the engine's tests after the window's.
TParser MakeParser(TCliOptions& Options) {
    TParser parser;
    auto app = std::make_unique<CLI::App>(
        "Runs the memory tests of the Vemra window without a display, and measures the "
        "memory hierarchy.",
        "vemra-cli");
    app->set_version_flag("--version", Version, "the version");
    app->require_subcommand(0, 1);
    app->get_formatter()->label("SUBCOMMAND", "VERB");
    app->get_formatter()->label("Subcommands", "Verbs");
    app->get_formatter()->column_width(24);
    const auto addVerbs = [&](const auto& Rows) {
        for (const TVerb& verb : Rows) {
            CLI::App* sub = app->add_subcommand(verb.Name, verb.Description);
            verb.AddOptions(*sub, Options);
            sub->footer(verb.Footer ? verb.Footer : "");
        }
    };
    addVerbs(std::span(Verbs).first(WindowVerbCount));
    for (const TTestCommand& test : TestCommands()) {
        CLI::App* sub = app->add_subcommand(test.Name, test.Description);
        parser.TestSettings.push_back(test.MakeOptions());
        parser.TestSettings.back()->Add(*sub);
        AddTestFileOptions(*sub, Options);
        sub->footer(test.Footer ? test.Footer : "");
    }
    addVerbs(std::span(Verbs).subspan(WindowVerbCount));
    app->footer("Each verb explains itself: vemra-cli VERB --help");
    parser.App = std::move(app);
    return parser;
}

// CLI11's messages in one line.
std::string OneLine(std::string Text) {
    std::replace(Text.begin(), Text.end(), '\n', ' ');
    while (!Text.empty() && Text.back() == ' ')
        Text.pop_back();
    return Text;
}

int RunVerb(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
            const TCommandLineHooks& Hooks) {
    TCliOptions options;
    TParser parser = MakeParser(options);
    CLI::App* const app = parser.App.get();
    // Points to the help of the verb given, if any.
    const auto usageError = [&](const std::string& What) {
        const std::vector<CLI::App*> chosen = app->get_subcommands();
        Err << "vemra-cli: " << What << " (see vemra-cli "
            << (chosen.empty() ? "" : chosen[0]->get_name() + " ") << "--help)\n";
        return 2;
    };
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(Args.rbegin(), Args.rend());
    try {
        app->parse(reversed);
    } catch (const CLI::CallForHelp&) {
        Out << app->help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        Out << app->help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForVersion&) {
        Out << Version << "\n";
        return 0;
    } catch (const CLI::ExtrasError&) {
        // CLI11 lists the extras last first; name the first one given instead.
        const std::vector<CLI::App*> chosen = app->get_subcommands();
        std::vector<std::string> extras =
            chosen.empty() ? app->remaining() : chosen[0]->remaining();
        // "--" itself is no word of the user's; what follows it is, and CLI11 keeps it with
        // the program rather than the verb.
        std::erase_if(extras, [](const std::string& E) { return E.empty() || E == "--"; });
        if (extras.empty())
            extras = app->remaining();
        const std::string first = extras.empty() ? "" : extras.front();
        if (chosen.empty())
            return usageError((first.rfind("-", 0) == 0 ? "unknown option " : "unknown verb ") +
                              first);
        return usageError(chosen[0]->get_name() + " does not take " + first);
    } catch (const CLI::ArgumentMismatch& e) {
        // CLI11 says "--size: At Most 1 required but received 2" of an option given twice.
        const std::string what = OneLine(e.what());
        const std::string marker = ": At Most 1 required but received ";
        const size_t at = what.find(marker);
        if (at != std::string::npos)
            return usageError(what.substr(0, at) + " was given " + what.substr(at + marker.size()) +
                              " times; give it once");
        // "--test: 1 required TEST missing" of an option given last without its value.
        const size_t colon = what.find(": 1 required ");
        const size_t missing = what.rfind(" missing");
        if (colon != std::string::npos && missing != std::string::npos && missing > colon)
            return usageError(what.substr(0, colon) + ": no value given; it takes a " +
                              what.substr(colon + 13, missing - colon - 13));
        return usageError(what);
    } catch (const CLI::ConversionError& e) {
        // "Could not convert: --x = v": the flag first, as every other refusal says it.
        const std::string what = OneLine(e.what());
        const std::string marker = "Could not convert: ";
        const size_t equals = what.find(" = ");
        if (what.rfind(marker, 0) != 0 || equals == std::string::npos)
            return usageError(what);
        return usageError(what.substr(marker.size(), equals - marker.size()) + ": '" +
                          what.substr(equals + 3) + "' is not a value it takes");
    } catch (const CLI::ParseError& e) {
        return usageError(OneLine(e.what()));
    }
    const std::vector<CLI::App*> chosen = app->get_subcommands();
    if (chosen.empty())
        return usageError("no verb given");
    const auto verb = std::find_if(std::begin(Verbs), std::end(Verbs),
                                   [&](const TVerb& V) { return chosen[0]->get_name() == V.Name; });
    const vemra::resultfile::ClockCheck clock;
    TCliContext context{Out, Err, Hooks, clock};
    try {
        // Every output name says where this process's file goes: "%h" and "%r" are the host
        // and the launcher's rank.
        ExpandOutputNames(options, vemra::ReadLaunchFacts());
        if (verb != std::end(Verbs))
            return verb->Run(options, context);
        const std::vector<TTestCommand>& tests = TestCommands();
        for (size_t i = 0; i < tests.size(); ++i)
            if (chosen[0]->get_name() == tests[i].Name)
                return RunTestCommand(tests[i], *parser.TestSettings[i], options, context);
        return usageError("unknown verb " + chosen[0]->get_name());
    } catch (const TUsageError& e) {
        return usageError(e.what());
    } catch (const vemra::model::SettingError& e) {
        return usageError(e.what());
    } catch (const vemra::OutputNameError& e) {
        // Refused like any other argument, with the help that lists the outputs.
        return usageError(e.what());
    } catch (const vemra::OutputPathError& e) {
        return usageError(e.what());
    } catch (const std::system_error& e) {
        // What the system refused (a thread, above all), with the limit that usually
        // stands behind it.
        Err << "vemra-cli: the system refused what the run needs: " << e.what()
            << (e.code() == std::errc::resource_unavailable_try_again
                    ? " (too many processes or threads for this user? see ulimit -u)"
                    : "")
            << "\n";
        return 1;
    } catch (const std::exception& e) {
        Err << "vemra-cli: " << ErrorBoxText(e.what()) << "\n";
        return 1;
    }
}

} // namespace

int RunCommandLine(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                   const TCommandLineHooks& Hooks) {
    const int code = RunVerb(Args, Out, Err, Hooks);
    // Whatever went to stdout must have arrived: a full disk, a closed stdout or a reader
    // that quit early is reported once here, and the run does not count as done.
    // The buffer is flushed even when the stream already failed: a failed flush sets errno
    // again, which the earlier failure's may no longer hold.
    errno = 0;
    const bool flushed = Out.rdbuf() == nullptr || Out.rdbuf()->pubsync() == 0;
    if (flushed && !Out.fail())
        return code;
    const int err = errno != 0 ? errno : EIO;
    Err << "vemra-cli: cannot write to standard output: "
        << (err == EBADF ? "it is closed" : SystemErrorText(err)) << "\n";
    return code == 0 ? 1 : code;
}
