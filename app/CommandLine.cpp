#include "app/CommandLine.h"

#include "app/SystemDescription.h"
#include "app/TfrmVemra.h"
#include "common/SafeFileWriter.h"
#include "common/TextConversions.h"
#include "widgets/TChart.h"
#include "widgets/VemraApplication.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <charconv>
#include <optional>
#include <stdexcept>

namespace {

struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct TOptions {
    std::string Verb;
    std::optional<std::string> Iterations;
    bool NoRealTime = false;
    std::string Chart;
    std::string Csv;
    std::string Report;
};

constexpr int MaxIterations = 501;

// The whole value, as given: the window's box holds three characters and would cut it.
void CheckIterations(const std::string& Text) {
    int value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() || value < 1 ||
        value > MaxIterations)
        throw TUsageError("--iterations '" + Text + "' is not a whole number in 1.." +
                          std::to_string(MaxIterations));
}

// The picture format the file name's extension names: "bmp", "png", "jpg" or "ppm".
std::string ChartFormat(const std::string& FileName) {
    const auto dot = FileName.rfind('.');
    const auto slash = FileName.rfind('/');
    std::string ext = dot == std::string::npos || (slash != std::string::npos && slash > dot)
                          ? ""
                          : FileName.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "jpeg")
        ext = "jpg";
    if (ext != "bmp" && ext != "png" && ext != "jpg" && ext != "ppm")
        throw TUsageError("--chart " + FileName +
                          ": the name must end in .bmp, .png, .jpg, .jpeg or .ppm");
    return ext;
}

bool IsGraph(const std::string& Verb) {
    return Verb == "latency-graph" || Verb == "bandwidth";
}

TOptions Parse(const std::vector<std::string>& Args) {
    TOptions o;
    for (size_t i = 0; i < Args.size(); ++i) {
        const std::string& a = Args[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= Args.size())
                throw TUsageError(a + " needs a value");
            return Args[++i];
        };
        if (a == "--iterations" || a == "--chart" || a == "--csv" || a == "--report") {
            if (!IsGraph(o.Verb) || (a == "--iterations" && o.Verb != "bandwidth"))
                throw TUsageError(a + " does not go with " + (o.Verb.empty() ? "no verb" : o.Verb));
            if (a == "--iterations")
                o.Iterations = value();
            else if (a == "--chart")
                o.Chart = value();
            else if (a == "--csv")
                o.Csv = value();
            else
                o.Report = value();
        } else if (a == "--no-realtime") {
            if (o.Verb != "bandwidth")
                throw TUsageError("--no-realtime goes with bandwidth only");
            o.NoRealTime = true;
        } else if (!a.empty() && a[0] == '-') {
            throw TUsageError("unknown option " + a);
        } else if (o.Verb.empty()) {
            o.Verb = a;
        } else {
            throw TUsageError("unexpected argument " + a);
        }
    }
    static const char* const verbs[] = {"info", "overhead", "latency", "latency-graph",
                                        "bandwidth"};
    if (o.Verb.empty())
        throw TUsageError("no verb given");
    if (std::find(std::begin(verbs), std::end(verbs), o.Verb) == std::end(verbs))
        throw TUsageError("unknown verb " + o.Verb);
    if (o.Iterations)
        CheckIterations(*o.Iterations);
    if (!o.Chart.empty())
        ChartFormat(o.Chart);
    return o;
}

void SaveChart(TChart& Chart, const std::string& FileName) {
    const std::string format = ChartFormat(FileName);
    if (format == "bmp") {
        Chart.SaveToBitmapFile(FileName);
        return;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Chart.RenderToImage().save(&buffer, format.c_str()))
        throw std::runtime_error("Cannot encode the chart as " + format);
    WriteWholeFile(FileName, bytes.toStdString());
}

// Points as "label,value" rows, independent of the user's locale.
void SaveCsv(TChart& Chart, const std::string& FileName) {
    std::string text = "label,value\n";
    for (int i = 0; i < Chart.Count(); ++i) {
        char number[64];
        const auto end = std::to_chars(number, number + sizeof number, Chart.YValue(i)).ptr;
        text += Trim(Chart.Label(i)) + "," + std::string(number, end) + "\n";
    }
    WriteWholeFile(FileName, text);
}

void PrintResults(const TfrmVemra& Window, std::ostream& Out) {
    for (const QLineEdit* field : {Window.edResult, Window.edStatus, Window.edAvg, Window.edMinMax})
        if (!field->text().isEmpty())
            Out << field->text().toStdString() << "\n";
}

class TProgressBar {
public:
    explicit TProgressBar(std::ostream& Err) : FErr(Err) {}
    ~TProgressBar() { Finish(); }
    void Show(int32_t Progress, int32_t Max) {
        const int percent = Max > 0 ? static_cast<int>(int64_t{Progress} * 100 / Max) : 0;
        if (percent == FShown)
            return;
        FShown = percent;
        const int filled = percent * 40 / 100;
        FErr << "\r[" << std::string(filled, '#') << std::string(40 - filled, ' ') << "] "
             << percent << "%" << std::flush;
    }
    void Finish() {
        if (FShown >= 0)
            FErr << "\n" << std::flush;
        FShown = -1;
    }

private:
    std::ostream& FErr;
    int FShown = -1;
};

} // namespace

std::string CommandLineUsage() {
    return "Usage: vemra-cli VERB [OPTIONS]\n"
           "Runs the memory tests of the Vemra window without a display.\n"
           "\n"
           "Verbs:\n"
           "  info            the window caption, the measured clock and the system description\n"
           "  overhead        time the random-index loop alone\n"
           "  latency         time 400,000,000 random assignments (measures the overhead first)\n"
           "  latency-graph   assignments per second for 512 block sizes\n"
           "  bandwidth       copy bandwidth per iteration\n"
           "\n"
           "Options of latency-graph and bandwidth:\n"
           "  --chart FILE      save the chart as .bmp, .png, .jpg or .ppm, as FILE ends\n"
           "  --csv FILE        save the points as label,value rows\n"
           "  --report FILE     save the data report\n"
           "Options of bandwidth:\n"
           "  --iterations N    number of iterations, 1..501 (default 20)\n"
           "  --no-realtime     add the points at the end instead of as they are measured\n"
           "\n"
           "  --help            this text\n"
           "  --version         the version\n";
}

int RunCommandLine(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                   bool ShowProgress) {
    if (Args.size() == 1 && Args[0] == "--help") {
        Out << CommandLineUsage();
        return 0;
    }
    if (Args.size() == 1 && Args[0] == "--version") {
        Out << "vemra-cli 0.61\n";
        return 0;
    }
    TOptions options;
    try {
        options = Parse(Args);
    } catch (const TUsageError& e) {
        Err << "vemra-cli: " << e.what() << " (see vemra-cli --help)\n";
        return 2;
    }

    // An error the window would show in a message box ends the command instead.
    std::optional<std::string> shownError;
    SetErrorBoxHook([&](const std::string& Text) { shownError = Text; });
    TfrmVemra window;
    TProgressBar progress(Err);
    if (ShowProgress)
        window.OnProgress = [&](int32_t P, int32_t M) { progress.Show(P, M); };
    try {
        if (shownError)
            throw std::runtime_error(*shownError);
        if (options.Verb == "info") {
            Out << window.windowTitle().toStdString() << "\n";
            Out << "Clock speed: " << window.StopWatch()->GetFrequency() << " Hz\n";
            DescribeSystem([&](const std::string& Line) { Out << Line << "\n"; },
                           [&] { return window.StopWatch()->GetClockSpeed(false); });
        } else if (options.Verb == "overhead") {
            window.btnOverheadClick();
        } else if (options.Verb == "latency") {
            window.btnLatencyClick();
        } else if (options.Verb == "latency-graph") {
            window.btnGraphLatencyClick();
        } else {
            if (options.Iterations)
                window.cboIterations->setCurrentText(QString::fromStdString(*options.Iterations));
            window.cboxGraphRealTime->setChecked(!options.NoRealTime);
            window.btnBandwidthClick();
        }
        progress.Finish();
        PrintResults(window, Out);
        if (!options.Chart.empty())
            SaveChart(*window.chartBandwidth, options.Chart);
        if (!options.Csv.empty())
            SaveCsv(*window.chartBandwidth, options.Csv);
        if (!options.Report.empty())
            window.SaveReport(options.Report);
    } catch (const std::exception& e) {
        progress.Finish();
        Err << ErrorBoxText(e.what()) << "\n";
        SetErrorBoxHook(nullptr);
        return 1;
    }
    SetErrorBoxHook(nullptr);
    return 0;
}
