#pragma once
// vemra-cli: the window's tests without a display, and the hierarchy sweeps. Each window verb
// runs the same window method as its button; the other verbs start no window.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vemra::hierarchy {
class CancelToken;
struct RunProgress;
} // namespace vemra::hierarchy
struct TTestSizes;

// What a caller may change about a run: the progress bar, and for tests the work of the
// window's tests and a look at each sweep point.
struct TCommandLineHooks {
    // Draws a progress bar on Err.
    bool ShowProgress = false;
    // The work of the window's tests; the defaults when null.
    const TTestSizes* Sizes = nullptr;
    // Called before each sweep point with the token that Ctrl-C sets.
    std::function<void(const vemra::hierarchy::RunProgress&, vemra::hierarchy::CancelToken&)>
        OnRunPoint;
    // True once stdout's reader has gone (| head, | true); never, when null.
    std::function<bool()> OutputClosed;
};

// Exit codes: 0 done, 1 a test or a file failed (message on Err), 2 a usage error (one line
// on Err), 130 stopped by Ctrl-C. The window verbs and the sweeps need a running
// QApplication; info, compare, the help and the version need none.
int RunCommandLine(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                   const TCommandLineHooks& Hooks = {});
