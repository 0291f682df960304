#include "app/WindowCommands.h"

#include "app/ResultOutput.h"
#include "app/SystemDescription.h"
#include "app/TfrmVemra.h"
#include "common/FormatNumber.h"
#include "common/Version.h"
#include "hierarchy/Topology.h"
#include "resultfile/ResultFile.h"
#include "widgets/TChart.h"
#include "widgets/VemraApplication.h"

#include <CLI/CLI.hpp>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

namespace {

constexpr int MaxIterations = 501;

// The caption the window shows, built from the same stopwatch reading.
std::string Caption(const TStopWatch& StopWatch) {
    const long double mhz = static_cast<long double>(StopWatch.GetFrequency()) / 1'000'000;
    return "Memory Latency and Bandwidth Tests (Version " VEMRA_VERSION_STRING
           "), CPU Clockspeed: " +
           FormatNumber(mhz, 10, 0) + " MHz";
}

void PrintResults(const TfrmVemra& Window, std::ostream& Out) {
    for (const QLineEdit* field : {Window.edResult, Window.edStatus, Window.edAvg, Window.edMinMax})
        if (!field->text().isEmpty())
            Out << field->text().toStdString() << "\n";
}

// Points as "label,value" rows, independent of the user's locale.
void SaveCsv(const TTestRecord& Record, const std::string& FileName) {
    std::string text = "label,value\n";
    for (const auto& [label, value] : Record.Points)
        text += label + "," + PlainNumber(value) + "\n";
    SaveText(text, FileName);
}

nlohmann::json PointsJson(const TTestRecord& Record) {
    nlohmann::json points = nlohmann::json::array();
    for (const auto& [label, value] : Record.Points)
        points.push_back({{"label", label}, {"value", value}});
    return points;
}

nlohmann::json SummaryJson(const TTestRecord& Record) {
    nlohmann::json summary = nlohmann::json::object();
    for (const auto& [name, value] : Record.Summary)
        summary[name] = value;
    return summary;
}

// Runs one of the window's tests through its button's method. An error the window would
// show in a message box ends the command instead.
int RunWindowTest(const TCliOptions& Options, TCliContext& Context, void (TfrmVemra::*Click)(),
                  const std::function<void(TfrmVemra&)>& Prepare,
                  const std::function<nlohmann::json(const TfrmVemra&)>& SettingsOf) {
    // Refused before anything runs.
    if (!Options.Chart.empty())
        PictureFormat(Options.Chart);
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
    if (!Options.Chart.empty())
        SaveChartPicture(*window.chartBandwidth, Options.Chart);
    if (!Options.Csv.empty())
        SaveCsv(record, Options.Csv);
    if (!Options.Report.empty())
        window.SaveReport(Options.Report);
    if (!Options.Json.empty())
        SaveResultJson(vemra::resultfile::ResultDocument(
                           record.Test, record.Complete,
                           SettingsOf ? SettingsOf(window) : nlohmann::json::object(),
                           vemra::resultfile::MachineJson(vemra::hierarchy::ReadTopology()), clock,
                           PointsJson(record), SummaryJson(record)),
                       Options.Json, Context.Out);
    return 0;
}

} // namespace

void AddGraphOptions(CLI::App& Verb, TCliOptions& Options) {
    Verb.add_option("--chart", Options.Chart,
                    "save the chart as .bmp, .png, .jpg or .ppm, as FILE ends")
        ->type_name("FILE");
    Verb.add_option("--csv", Options.Csv, "save the points as label,value rows")->type_name("FILE");
    Verb.add_option("--report", Options.Report, "save the data report")->type_name("FILE");
    AddJsonOption(Verb, Options);
}

void AddBandwidthOptions(CLI::App& Verb, TCliOptions& Options) {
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
    std::ostream& out = Context.Text(Options);
    TStopWatch stopWatch;
    stopWatch.SetMode(tmCycleCounter);
    out << Caption(stopWatch) << "\n";
    out << "Clock speed: " << stopWatch.GetFrequency() << " Hz\n";
    DescribeSystem([&](const std::string& Line) { out << Line << "\n"; },
                   [&] { return stopWatch.GetClockSpeed(false); });
    const vemra::resultfile::ClockRecord clock = FinishClockCheck(
        Context.Clock, static_cast<double>(stopWatch.GetClockSpeed(false)), Context.Err);
    PrintClockRecord(clock, out);
    if (!Options.Json.empty())
        SaveResultJson(
            vemra::resultfile::ResultDocument(
                "info", true, nlohmann::json::object(),
                vemra::resultfile::MachineJson(vemra::hierarchy::ReadTopology()), clock,
                nlohmann::json::array(),
                {{"caption", Caption(stopWatch)}, {"clock_hz", stopWatch.GetFrequency()}}),
            Options.Json, Context.Out);
    return 0;
}

int RunOverhead(const TCliOptions& Options, TCliContext& Context) {
    return RunWindowTest(Options, Context, &TfrmVemra::btnOverheadClick, nullptr, nullptr);
}

int RunLatency(const TCliOptions& Options, TCliContext& Context) {
    return RunWindowTest(Options, Context, &TfrmVemra::btnLatencyClick, nullptr, nullptr);
}

int RunLatencyGraph(const TCliOptions& Options, TCliContext& Context) {
    return RunWindowTest(Options, Context, &TfrmVemra::btnGraphLatencyClick, nullptr, nullptr);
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
    return RunWindowTest(Options, Context, &TfrmVemra::btnBandwidthClick, prepare, settings);
}
