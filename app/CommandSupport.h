#pragma once
// What the verbs of vemra-cli share: their options, usage errors, the progress bar, the
// clock check of every run, and writing pictures and result files.

#include "app/CommandLine.h"
#include "common/OutputNames.h"
#include "common/OutputPaths.h"
#include "model/Result.h"
#include "resultfile/ClockCheck.h"
#include "resultfile/PlainNumber.h"
#include "resultfile/Reporters.h"
#include "widgets/SizePlot.h"

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

class QImage;
class TChart;
namespace CLI {
class App;
}

// A refused argument; what() is one line saying what is wrong and what is allowed.
struct TUsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Every option of every verb, as given; each verb registers the ones it takes.
struct TCliOptions {
    std::optional<std::string> Iterations;
    bool NoRealTime = false;
    // Outputs: absent when not given; given empty is refused, not taken for "none".
    std::optional<std::string> Chart, Csv, Report, Json;
    // The run's figures in the Prometheus text format (node_exporter's textfile collector).
    std::optional<std::string> OpenMetrics;
    std::string Base, New;
    // fleet: its files and folders, the test of its table, a sweep's sizes.
    std::vector<std::string> Files;
    std::string FleetTest, FleetSizes;
    // One measuring process per host at a time, taking turns through a lock file there.
    bool OnePerNode = false;
    std::optional<std::string> LockDir; // /tmp when not given
    // The engine's tests keep their own settings (TTestOptions).
};

struct TCliContext {
    std::ostream& Out;
    std::ostream& Err;
    const TCommandLineHooks& Hooks;
    // Started as the verb starts; each verb finishes it with its calibrated rate.
    const vemra::resultfile::ClockCheck& Clock;
    // Where the readable figures go: stdout, unless an output goes there.
    std::ostream& Text(const TCliOptions& Options) const {
        return Options.Json == "-" || Options.Csv == "-" || Options.Report == "-" ? Err : Out;
    }
};

// Replaces "%h", "%r" and "%%" in every output name given; throws vemra::OutputNameError for a
// name that stands for nothing, or that every process of a launcher would share.
void ExpandOutputNames(TCliOptions& Options, const vemra::LaunchFacts& Facts);

// --one-per-node and --lock-dir DIR: the processes a launcher starts on one host measure in turn.
void AddLauncherOptions(CLI::App& Verb, TCliOptions& Options);

// --json FILE, which every verb that measures takes ("-" for stdout).
void AddJsonOption(CLI::App& Verb, TCliOptions& Options);
// What an option names: a file written whole, a file or "-" for standard output, a folder.
enum class PathKind { File, FileOrStdout, Folder };
// An option naming a path, as given; absent when not given. Standard output named as a file
// (/dev/stdout, /dev/fd/1, /proc/self/fd/1) is "-" where "-" is allowed and refused elsewhere:
// written as a file, it would be replaced whole and lose what was printed before it.
void AddFileOption(CLI::App& Verb, const std::string& Name, std::optional<std::string>& Target,
                   const std::string& Description, PathKind Kind = PathKind::File);

// The outputs given, for vemra::CheckOutputPaths: the chart and the report need a file, the
// CSV and the JSON may go to stdout.
std::vector<vemra::OutputRequest> OutputRequests(const TCliOptions& Options);
// Refuses the outputs before anything is measured: a picture name without a known extension
// (TUsageError), and any path vemra::CheckOutputPaths refuses (vemra::OutputPathError), an
// output that is one of the files compare reads included.
void CheckOutputs(const TCliOptions& Options);
// Text as an output: to FileName through the safe writer, or to Out for "-".
void WriteTextOutput(const std::string& Text, const std::string& FileName, std::ostream& Out);

// "--repeats '0' ..." style refusals of whole numbers: Text must be all digits, in Min..Max.
int ParseWholeNumber(const std::string& Option, const std::string& Text, int Min, int Max);

// The picture format the name's extension asks for: "bmp", "png", "jpg" or "ppm". Refuses
// any other name.
std::string PictureFormat(const std::string& FileName);
// Writes Picture in the format its name asks for, through the safe writer.
void SavePicture(const QImage& Picture, const std::string& FileName);

using vemra::resultfile::PlainNumber;
// PlainNumber with the user's separators, as the window's figures beside it have them:
// "2596124438" and "1.052" read "2.596.124.438" and "1,052" in a German locale.
std::string LocaleNumber(double Value);

// Saves the chart's picture: the chart's own BMP writer for .bmp, Qt's encoders otherwise.
void SaveChartPicture(TChart& Chart, const std::string& FileName);
// Saves a chart that Draw fills, in the print style at 960x540 and twice the pixels, in the
// format FileName asks for (the engine tests' --chart in formats other than PNG).
void SavePrintedChart(const std::function<void(TChart&)>& Draw, const std::string& FileName);

// Draws a chart of Result's series over block sizes, titled Title, into FileName in the format
// its name asks for, with the run's caches marked.
void SaveSizePlotPicture(TSizePlotKind Kind, const std::string& Title,
                         const vemra::model::Result& Result,
                         const vemra::resultfile::RunContext& Context, const std::string& FileName);

// A bar of 40 characters on Err, redrawn when the whole per cent changes.
class TProgressBar {
public:
    TProgressBar(std::ostream& Err, bool Enabled) : FErr(Err), FEnabled(Enabled) {}
    ~TProgressBar() { Finish(); }
    void Show(int64_t Progress, int64_t Max, const std::string& What = "");
    void Finish();
    // Takes the bar off its line, for a line of text; the next Show draws it again.
    void Clear();

private:
    std::ostream& FErr;
    bool FEnabled;
    int FShown = -1;
};
