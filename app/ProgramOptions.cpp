#include "app/ProgramOptions.h"

#include "common/Version.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr const char* Usage = "Usage: vemra [--hierarchy] [--help] [--version] [Qt options]\n";

// The command-line options QGuiApplication and QApplication take for themselves; Qt also
// accepts them with two dashes and as -name=value.
struct TQtOption {
    const char* Name;
    bool TakesValue;
};
const TQtOption QtOptions[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"session", true},       {"display", true},
    {"geometry", true},      {"style", true},
    {"stylesheet", true},    {"reverse", false},
    {"widgetcount", false},  {"nograb", false},
    {"dograb", false},       {"sync", false},
};

// The Qt option Arg names, if any ("-style", "--style", "-style=fusion").
const TQtOption* FindQtOption(std::string Arg, bool& HasValue) {
    if (Arg.rfind("-", 0) != 0)
        return nullptr;
    Arg.erase(0, Arg.rfind("--", 0) == 0 ? 2 : 1);
    const std::size_t equals = Arg.find('=');
    HasValue = equals != std::string::npos;
    if (HasValue)
        Arg.resize(equals);
    const auto found = std::find_if(std::begin(QtOptions), std::end(QtOptions),
                                    [&](const TQtOption& Option) { return Arg == Option.Name; });
    return found == std::end(QtOptions) ? nullptr : found;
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
        bool hasValue = false;
        if (const TQtOption* option = FindQtOption(arg, hasValue)) {
            if (option->TakesValue && !hasValue && ++i == Args.size())
                return usageError(arg + " needs a value");
            continue;
        }
        return usageError((arg.rfind("-", 0) == 0 ? "unknown option " : "unexpected argument ") +
                          arg);
    }
    return std::nullopt;
}
