/*
 * Carries the paths a user types from option to written file, and formats numbers and progress for
 * the terminal. Option callbacks store each path in the shared TCliOptions during parsing; the
 * names are then expanded in place, and CheckOutputs is meant to refuse bad ones before any
 * measuring. When a picture is saved, the extension of its name picks the encoder, and the
 * Qt-encoded ones are built in memory before the file is written.
 */
#include "app/CommandSupport.h"

#include "app/ResultPictures.h"
#include "common/FormatNumber.h"
#include "common/SafeFileWriter.h"
#include "platform/RegionalSettings.h"
#include "widgets/SizePlot.h"
#include "widgets/TChart.h"

#include <CLI/CLI.hpp>
#include <QBuffer>
#include <QImage>
#include <charconv>

// from_chars skips no blanks and takes no plus sign, and it reports overflow as an error instead
// of wrapping. The stop != end test refuses trailing text: for "12x" the value is 12, but stop
// points at the x.
int ParseWholeNumber(const std::string& Option, const std::string& Text, int Min, int Max) {
    int value = 0;
    const char* end = Text.data() + Text.size();
    const auto [stop, error] = std::from_chars(Text.data(), end, value);
    if (Text.empty() || error != std::errc() || stop != end || value < Min || value > Max)
        throw TUsageError(Option + " '" + Text + "' is not a whole number in " +
                          std::to_string(Min) + ".." + std::to_string(Max));
    return value;
}

// With "." for thousands and "," for decimals, -1234.5 is split into sign, "1234" and "5", and
// comes back as "-1.234,5".
std::string LocaleNumber(double Value) {
    const std::string plain = PlainNumber(Value);
    // A number too large or small for the fixed form keeps its exponent as written.
    if (plain.find_first_of("eEn") != std::string::npos)
        return plain;
    const TRegionalSettings settings = GetRegionalSettings();
    // The sign is set aside so that grouping sees digits alone.
    const bool negative = plain.front() == '-';
    const std::string digits = negative ? plain.substr(1) : plain;
    const size_t point = digits.find('.');
    std::string text =
        (negative ? "-" : "") + GroupThousands(digits.substr(0, point), settings.ThousandSeparator);
    if (point != std::string::npos)
        text += settings.DecimalSeparator + digits.substr(point + 1);
    return text;
}

// A dot counts only after the last slash: "runs.d/chart" has no extension and is refused, while
// "a.b/c.PNG" gives "png".
std::string PictureFormat(const std::string& FileName) {
    const auto dot = FileName.rfind('.');
    const auto slash = FileName.rfind('/');
    std::string ext = dot == std::string::npos || (slash != std::string::npos && slash > dot)
                          ? ""
                          : FileName.substr(dot + 1);
    // The cast to unsigned char matters for names with non-ASCII bytes: tolower is undefined for
    // negative values other than EOF.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "jpeg")
        ext = "jpg";
    if (ext != "bmp" && ext != "png" && ext != "jpg" && ext != "ppm")
        throw TUsageError("--chart " + FileName +
                          ": the name must end in .bmp, .png, .jpg, .jpeg or .ppm");
    return ext;
}

// Encoding into memory first means a failed encode throws before the target file is touched. The
// format is passed explicitly because a buffer has no file name for Qt to judge by.
void SavePicture(const QImage& Picture, const std::string& FileName) {
    const std::string format = PictureFormat(FileName);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Picture.save(&buffer, format.c_str()))
        throw std::runtime_error("The chart cannot be encoded as " + format);
    WriteWholeFile(FileName, bytes.toStdString());
}

void SaveChartPicture(TChart& Chart, const std::string& FileName) {
    if (PictureFormat(FileName) == "bmp")
        Chart.SaveToBitmapFile(FileName);
    else
        SavePicture(Chart.RenderToImage(), FileName);
}

void SavePrintedChart(const std::function<void(TChart&)>& Draw, const std::string& FileName) {
    TChart chart;
    chart.SetStyle(PrintStyle());
    Draw(chart);
    SavePicture(chart.RenderToImage(QSize(960, 540), 2), FileName);
}

// For 37 of 80 the integer division gives 46%, and 46 * 40 / 100 fills 18 of the 40 places.
// Progress must not run past Max, or 40 - filled can turn negative, a length std::string refuses
// by throwing. A Max of 0 shows 0%.
void TProgressBar::Show(int64_t Progress, int64_t Max, const std::string& What) {
    if (!FEnabled)
        return;
    const int percent = Max > 0 ? static_cast<int>(Progress * 100 / Max) : 0;
    // FShown starts at -1, so even 0% is drawn the first time. A call with a What redraws at an
    // unchanged per cent, as its text may be new.
    if (percent == FShown && What.empty())
        return;
    FShown = percent;
    const int filled = percent * 40 / 100;
    FErr << "\r[" << std::string(filled, '#') << std::string(40 - filled, ' ') << "] " << percent
         << "%";
    // The escape erases the rest of the line, where a longer earlier What would otherwise leave
    // its tail.
    if (!What.empty())
        FErr << " " << What << "\x1b[K";
    FErr << std::flush;
}

void TProgressBar::Clear() {
    if (FShown >= 0)
        FErr << "\r\x1b[K" << std::flush;
    FShown = -1;
}

// Unlike Clear, this leaves the bar on screen and moves below it. Resetting FShown makes a second
// call print nothing, which the destructor relies on after an explicit Finish.
void TProgressBar::Finish() {
    if (FShown >= 0)
        FErr << "\n" << std::flush;
    FShown = -1;
}

// The callback runs during parsing, after this function has returned: Target must still exist
// then, while Name and Kind are copied. A lone "-" passes here for every Kind; for the outputs,
// OutputRequests states whether it is allowed.
void AddFileOption(CLI::App& Verb, const std::string& Name, std::optional<std::string>& Target,
                   const std::string& Description, PathKind Kind) {
    Verb.add_option_function<std::string>(
            Name,
            [&Target, Name, Kind](const std::string& Value) {
                // "--json --csv" would otherwise write the JSON into a file named "--csv".
                if (Value.size() > 1 && Value[0] == '-')
                    throw CLI::ValidationError(Name, "'" + Value +
                                                         "' is an option, not a file name; for a "
                                                         "file of that name write ./" +
                                                         Value);
                const bool standardOutput =
                    Value == "/dev/stdout" || Value == "/dev/fd/1" || Value == "/proc/self/fd/1";
                if (standardOutput && Kind == PathKind::FileOrStdout) {
                    Target = "-";
                    return;
                }
                if (standardOutput)
                    throw CLI::ValidationError(Name, "'" + Value +
                                                         "' is standard output; this option "
                                                         "needs a file");
                Target = Value;
            },
            Description)
        ->type_name(Kind == PathKind::Folder ? "DIR" : "FILE");
}

void AddLauncherOptions(CLI::App& Verb, TCliOptions& Options) {
    Verb.add_flag("--one-per-node", Options.OnePerNode,
                  "measure only while no other run of vemra-cli does on this host: the ranks of "
                  "a launcher on one node take turns");
    // Checked when the verb runs rather than by CLI11's "needs", whose mark in the help
    // would be read as part of the option's value by the completions.
    AddFileOption(Verb, "--lock-dir", Options.LockDir,
                  "with --one-per-node: the folder of its lock file, vemra-HOST.lock (default "
                  "/tmp)",
                  PathKind::Folder);
}

void AddJsonOption(CLI::App& Verb, TCliOptions& Options) {
    AddFileOption(Verb, "--json", Options.Json, "save the result as JSON (- for stdout)",
                  PathKind::FileOrStdout);
}

// Each AllowStdout flag has to agree with the PathKind its option was added with. A path given as
// empty is still passed on, so that it can be refused.
std::vector<vemra::OutputRequest> OutputRequests(const TCliOptions& Options) {
    std::vector<vemra::OutputRequest> requests;
    const auto add = [&](const char* Option, const std::optional<std::string>& Path,
                         bool AllowStdout) {
        if (Path)
            requests.push_back({Option, *Path, AllowStdout});
    };
    add("--chart", Options.Chart, false);
    add("--csv", Options.Csv, true);
    add("--report", Options.Report, false);
    add("--json", Options.Json, true);
    add("--openmetrics", Options.OpenMetrics, false);
    return requests;
}

// Rewrites the names in place, so it must run before they are checked or opened; RunVerb calls it
// ahead of every verb. LockDir is left as typed.
void ExpandOutputNames(TCliOptions& Options, const vemra::LaunchFacts& Facts) {
    const auto expand = [&](const char* Option, std::optional<std::string>& Path) {
        if (Path)
            Path = vemra::ExpandOutputName(Option, *Path, Facts);
    };
    expand("--chart", Options.Chart);
    expand("--csv", Options.Csv);
    expand("--openmetrics", Options.OpenMetrics);
    expand("--report", Options.Report);
    expand("--json", Options.Json);
}

void CheckOutputs(const TCliOptions& Options) {
    std::vector<vemra::InputFile> inputs;
    if (!Options.Base.empty())
        inputs.push_back({"BASE", Options.Base});
    if (!Options.New.empty())
        inputs.push_back({"NEW", Options.New});
    vemra::CheckOutputPaths(OutputRequests(Options), inputs);
    // Called just for its refusal; the format is worked out again when the picture is saved.
    if (Options.Chart)
        PictureFormat(*Options.Chart);
}

void WriteTextOutput(const std::string& Text, const std::string& FileName, std::ostream& Out) {
    // A failed write to stdout is reported once, when the command ends.
    if (FileName == "-")
        Out << Text << std::flush;
    else
        WriteWholeFile(FileName, Text);
}

void SaveSizePlotPicture(TSizePlotKind Kind, const std::string& Title,
                         const vemra::model::Result& Result,
                         const vemra::resultfile::RunContext& Context,
                         const std::string& FileName) {
    const std::vector<TCacheMarker> markers = CacheMarkers(Context.topology);
    if (PictureFormat(FileName) == "png") {
        SaveSizePlotPng(FileName, Kind, Title, PlotSeriesOf(Result), markers);
        return;
    }
    // Draw is called before SavePrintedChart returns, so capturing the parameters and markers by
    // reference is sound.
    SavePrintedChart(
        [&](TChart& Chart) {
            ShowSizePlot(Chart, Kind, Title, PlotSeriesOf(Result), markers, false);
        },
        FileName);
}
