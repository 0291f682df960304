#include "app/WindowCommands.h"

#include "app/ResultOutput.h"
#include "app/SystemDescription.h"
#include "app/TfrmVemra.h"
#include "app/WindowCaption.h"
#include "common/FormatNumber.h"
#include "common/PrintableText.h"
#include "hierarchy/Estimates.h"
#include "hierarchy/NumaMatrix.h"
#include "hierarchy/Topology.h"
#include "resultfile/NumaTable.h"
#include "resultfile/ResultFile.h"
#include "widgets/TChart.h"
#include "widgets/VemraApplication.h"

#include <CLI/CLI.hpp>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

// The same limit as in app/TfrmVemraTests.cpp, where RunBandwidthGraph throws for more: raise both
// together, or a count accepted here is refused by the window.
constexpr int MaxIterations = 501;

void PrintResults(const TfrmVemra& Window, std::ostream& Out) {
    for (const QLineEdit* field : {Window.edResult, Window.edStatus, Window.edAvg, Window.edMinMax})
        if (!field->text().isEmpty())
            Out << field->text().toStdString() << "\n";
}

// Points as "label,value" rows, independent of the user's locale.
std::string CsvText(const TTestRecord& Record) {
    // The labels are the bare numbers AddPoint recorded, so they need no quoting; a record without
    // points gives the header row alone.
    std::string text = "label,value\n";
    for (const auto& [label, value] : Record.Points)
        text += label + "," + PlainNumber(value) + "\n";
    return text;
}

nlohmann::json PointsJson(const TTestRecord& Record) {
    // An explicit array, because a default json value is null: a test without points gives [] this
    // way.
    nlohmann::json points = nlohmann::json::array();
    for (const auto& [label, value] : Record.Points)
        points.push_back({{"label", label}, {"value", value}});
    return points;
}

nlohmann::json SummaryJson(const TTestRecord& Record) {
    // An explicit object for the same reason: an empty summary stays {}.
    nlohmann::json summary = nlohmann::json::object();
    for (const auto& [name, value] : Record.Summary)
        summary[name] = value;
    return summary;
}

// What the window's tests take from start to end (the clock's calibration included) on the
// slower machines the program runs on: a fixed count of loops each, so a faster machine
// finishes early rather than late.
constexpr double OverheadSeconds = 3;      // 400,000,000 random indices
constexpr double LatencySeconds = 9;       // the overhead, then as many random assignments
constexpr double LatencyGraphSeconds = 2;  // 512 blocks, a short timed loop each
constexpr double BandwidthSeconds = 1.6;   // the start and the copy arrays' first touch
constexpr double IterationSeconds = 0.002; // one more copy of the bandwidth arrays

// Runs one of the window's tests through its button's method. An error the window would
// show in a message box ends the command instead. Verb and Seconds say how long it will take
// before it starts.
int RunWindowTest(const TCliOptions& Options, TCliContext& Context, const char* Verb,
                  double Seconds, void (TfrmVemra::*Click)(),
                  const std::function<void(TfrmVemra&)>& Prepare,
                  const std::function<nlohmann::json(const TfrmVemra&)>& SettingsOf) {
    // Refused before anything runs.
    CheckOutputs(Options);
    Context.Err << Verb << ": " << vemra::hierarchy::AboutSeconds(Seconds) << "\n" << std::flush;
    std::optional<std::string> shownError;
    SetErrorBoxHook([&](const std::string& Text) { shownError = Text; });
    struct TUnhook {
        ~TUnhook() { SetErrorBoxHook(nullptr); }
    } unhook;
    TfrmVemra window;
    if (Context.Hooks.Sizes)
        window.Sizes = *Context.Hooks.Sizes;
    TProgressBar progress(Context.Err, Context.Hooks.ShowProgress);
    window.OnProgress = [&](int32_t P, int32_t M) { progress.Show(P, M); };
    if (shownError)
        throw std::runtime_error(*shownError);
    if (Prepare)
        Prepare(window);
    (window.*Click)();
    progress.Finish();
    if (shownError)
        throw std::runtime_error(*shownError);
    const vemra::resultfile::ClockRecord clock = FinishClockCheck(
        Context.Clock, static_cast<double>(window.StopWatch()->GetClockSpeed(false)), Context.Err);
    const TTestRecord& record = window.LastRecord();
    PrintResults(window, Context.Text(Options));
    // Each output on its own: one that fails costs none of the others.
    std::vector<vemra::OutputWrite> writes;
    for (const vemra::OutputRequest& request : OutputRequests(Options)) {
        const std::string& path = request.path;
        std::function<void()> write;
        if (request.option == "--chart")
            write = [&window, path] { SaveChartPicture(*window.chartBandwidth, path); };
        else if (request.option == "--csv")
            write = [&, path] { WriteTextOutput(CsvText(record), path, Context.Out); };
        else if (request.option == "--report")
            write = [&window, path] { window.SaveReport(path); };
        else
            write = [&, path] {
                SaveResultJson(vemra::resultfile::ResultDocument(
                                   record.Test, record.Complete,
                                   SettingsOf ? SettingsOf(window) : nlohmann::json::object(),
                                   vemra::resultfile::MachineJson(vemra::hierarchy::ReadTopology()),
                                   clock, PointsJson(record), SummaryJson(record)),
                               path, Context.Out);
            };
        writes.push_back({request, write});
    }
    return vemra::WriteOutputs(writes, Context.Err) ? 0 : 1;
}

} // namespace

void AddGraphOptions(CLI::App& Verb, TCliOptions& Options) {
    AddFileOption(Verb, "--chart", Options.Chart,
                  "save the chart as .bmp, .png, .jpg or .ppm, as FILE ends");
    AddFileOption(Verb, "--csv", Options.Csv, "save the points as label,value rows (- for stdout)",
                  PathKind::FileOrStdout);
    AddFileOption(Verb, "--report", Options.Report, "save the data report");
    AddJsonOption(Verb, Options);
}

void AddBandwidthOptions(CLI::App& Verb, TCliOptions& Options) {
    // Kept as text and parsed in RunBandwidth. The function holds Options by reference, so Options
    // must outlive the parsing.
    Verb.add_option_function<std::string>(
            "--iterations", [&Options](const std::string& Value) { Options.Iterations = Value; },
            "number of iterations, 1..501 (default 20)")
        ->type_name("N");
    Verb.add_flag("--no-realtime", Options.NoRealTime,
                  "add the points at the end instead of as they are measured");
    AddGraphOptions(Verb, Options);
}

// The caption and the clock need only a calibrated stopwatch, not a window.
int RunInfo(const TCliOptions& Options, TCliContext& Context) {
    CheckOutputs(Options);
    std::ostream& out = Context.Text(Options);
    TStopWatch stopWatch;
    stopWatch.SetMode(tmCycleCounter);
    // One measurement of the caption's clock for the text and the JSON alike (on Arm it is
    // measured, and two measurements differ).
    const std::string caption = WindowCaption(CaptionClockHz(stopWatch));
    out << caption << "\n";
    out << "Clock speed: " << LocaleNumber(static_cast<double>(stopWatch.GetFrequency()))
        << " Hz\n";
    // The machine's texts may hold anything; a terminal gets them with control bytes shown.
    DescribeSystem([&](const std::string& Line) { out << PrintableText(Line) << "\n"; },
                   [&] { return stopWatch.GetClockSpeed(false); });
    // Where the memory is, on a machine with more than one place for it.
    const vemra::hierarchy::Topology topo = vemra::hierarchy::ReadTopology();
    if (topo.nodes.size() > 1)
        for (const nlohmann::json& node : vemra::hierarchy::NodesJson(topo.nodes))
            out << "NUMA node " << vemra::resultfile::NumaNodeText(node) << "\n";
    const vemra::resultfile::ClockRecord clock = FinishClockCheck(
        Context.Clock, static_cast<double>(stopWatch.GetClockSpeed(false)), Context.Err);
    PrintClockRecord(clock, out);
    if (!Options.Json)
        return 0;
    const std::string& path = *Options.Json;
    const auto writeJson = [&] {
        SaveResultJson(vemra::resultfile::ResultDocument(
                           "info", true, nlohmann::json::object(),
                           vemra::resultfile::MachineJson(topo), clock, nlohmann::json::array(),
                           {{"caption", caption}, {"clock_hz", stopWatch.GetFrequency()}}),
                       path, Context.Out);
    };
    return vemra::WriteOutputs({{{"--json", path}, writeJson}}, Context.Err) ? 0 : 1;
}

int RunOverhead(const TCliOptions& Options, TCliContext& Context) {
    return RunWindowTest(Options, Context, "overhead", OverheadSeconds,
                         &TfrmVemra::btnOverheadClick, nullptr, nullptr);
}

int RunLatency(const TCliOptions& Options, TCliContext& Context) {
    return RunWindowTest(Options, Context, "latency", LatencySeconds, &TfrmVemra::btnLatencyClick,
                         nullptr, nullptr);
}

int RunLatencyGraph(const TCliOptions& Options, TCliContext& Context) {
    return RunWindowTest(Options, Context, "latency-graph", LatencyGraphSeconds,
                         &TfrmVemra::btnGraphLatencyClick, nullptr, nullptr);
}

int RunBandwidth(const TCliOptions& Options, TCliContext& Context) {
    // The whole value, as given: the window's box holds three characters and would cut it.
    int iterations = 0;
    if (Options.Iterations)
        iterations = ParseWholeNumber("--iterations", *Options.Iterations, 1, MaxIterations);
    const auto prepare = [&](TfrmVemra& W) {
        if (iterations > 0)
            W.cboIterations->setCurrentText(QString::number(iterations));
        W.cboxGraphRealTime->setChecked(!Options.NoRealTime);
    };
    const auto settings = [&](const TfrmVemra& W) -> nlohmann::json {
        return {{"iterations", W.cboIterations->currentText().trimmed().toInt()},
                {"real_time", W.cboxGraphRealTime->isChecked()}};
    };
    const double seconds = BandwidthSeconds + IterationSeconds * (iterations > 0 ? iterations : 20);
    return RunWindowTest(Options, Context, "bandwidth", seconds, &TfrmVemra::btnBandwidthClick,
                         prepare, settings);
}
