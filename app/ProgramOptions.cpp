/*
 * Decides from the argument list alone whether the program ends at once with an exit code or goes
 * on to open a window. One pass from left to right stops at the first argument that settles the
 * answer, and an empty result means that the window may open. Arguments meant for Qt are found in
 * a table by name and skipped together with their values. All text goes to the streams the caller
 * hands in.
 */
#include "app/ProgramOptions.h"

#include "common/Version.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr const char* Usage = "Usage: vemra [--hierarchy] [--help] [--version] [Qt options]\n";

// The command-line options QGuiApplication and QApplication take for themselves, with one or
// two dashes; a value follows as the next argument, or after "=" where Qt allows that.
enum class TQtValue { None, Next, NextOrJoined };
struct TQtOption {
    const char* Name;
    TQtValue Value;
};
const TQtOption QtOptions[] = {
    {"platform", TQtValue::Next},
    {"platformpluginpath", TQtValue::Next},
    {"platformtheme", TQtValue::Next},
    {"plugin", TQtValue::Next},
    {"qmljsdebugger", TQtValue::Next},
    {"qwindowgeometry", TQtValue::Next},
    {"qwindowicon", TQtValue::Next},
    {"qwindowtitle", TQtValue::Next},
    {"session", TQtValue::Next},
    {"display", TQtValue::Next},
    {"geometry", TQtValue::Next},
    {"style", TQtValue::NextOrJoined},
    {"stylesheet", TQtValue::NextOrJoined},
    {"reverse", TQtValue::None},
    {"widgetcount", TQtValue::None},
    {"nograb", TQtValue::None},
    {"dograb", TQtValue::None},
    {"sync", TQtValue::None},
};

// The Qt option Arg is, if any ("-style", "--style", "-style=fusion"); Joined tells whether
// it carries its value.
const TQtOption* FindQtOption(std::string Arg, bool& Joined) {
    if (Arg.rfind("-", 0) != 0)
        return nullptr;
    // Exactly one or two dashes are taken off, so "---style" becomes "-style" and matches no name
    // in the table.
    Arg.erase(0, Arg.rfind("--", 0) == 0 ? 2 : 1);
    const std::size_t equals = Arg.find('=');
    Joined = equals != std::string::npos;
    // "-style=fusion" becomes "style" with Joined true. The value itself is dropped, since only Qt
    // needs it.
    if (Joined)
        Arg.resize(equals);
    const auto found = std::find_if(std::begin(QtOptions), std::end(QtOptions),
                                    [&](const TQtOption& Option) { return Arg == Option.Name; });
    // A joined value counts only for the options marked NextOrJoined: "-platform=xcb" gives null
    // here and so ends as an unknown option, while "-platform xcb" is found.
    if (found == std::end(QtOptions) || (Joined && found->Value != TQtValue::NextOrJoined))
        return nullptr;
    return found;
}

} // namespace

std::string ProgramHelp() {
    return std::string(Usage) +
           "Measures memory latency and bandwidth and graphs them, in the window \"Memory Latency "
           "and Bandwidth Tests\".\n"
           "\n"
           "Options:\n"
           "  --hierarchy    open the Memory Hierarchy window instead: load-to-use latency and\n"
           "                 bandwidth over block sizes, out to main memory\n"
           "  -h, --help     print this help and exit\n"
           "  --version      print the version and exit\n"
           "\n"
           "Qt's own options, such as -platform NAME, -display DISPLAY or -style NAME, are\n"
           "passed on to Qt. Without a display, vemra-cli runs the same tests.\n";
}

std::optional<int> AnswerWithoutWindow(const std::vector<std::string>& Args, std::ostream& Out,
                                       std::ostream& Err) {
    const auto usageError = [&](const std::string& What) {
        Err << "vemra: " << What << "\n" << Usage;
        return 2;
    };
    for (std::size_t i = 0; i < Args.size(); ++i) {
        // The first deciding argument wins: "--help --bogus" prints the help and returns 0,
        // "--bogus --help" is a usage error and returns 2.
        const std::string& arg = Args[i];
        if (arg == "-h" || arg == "--help") {
            Out << ProgramHelp();
            return 0;
        }
        if (arg == "--version") {
            Out << "vemra " VEMRA_VERSION_STRING "\n";
            return 0;
        }
        if (arg == "--hierarchy")
            continue;
        bool joined = false;
        if (const TQtOption* option = FindQtOption(arg, joined)) {
            // The order of the conditions matters: i moves on only when the value is a separate
            // argument. For {"-platform", "xcb"} it goes from 0 to 1 here and the loop then steps
            // past the value unread, even if that value looks like an option. With "-platform"
            // last, i reaches the size and the error names the option, as arg still refers to it.
            if (option->Value != TQtValue::None && !joined && ++i == Args.size())
                return usageError(arg + " needs a value");
            continue;
        }
        return usageError((arg.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") +
                          arg);
    }
    return std::nullopt;
}
