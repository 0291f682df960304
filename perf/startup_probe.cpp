// Times a program from its start to its window on the X display: until a window whose name
// begins with a given text is viewable, and until that window shows more than one colour
// (its first paint, on a display whose root is plain black: Xvfb -br). Then ends the program.
// A helper of perf_startup.sh; prints "VISIBLE_S PAINTED_S", or a message and exit 1.
//
// Usage: startup_probe NAME_PREFIX -- PROGRAM [ARGUMENTS...]

#include "perf/PerfSupport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool NameStartsWith(Display* D, Window W, const std::string& Prefix) {
    char* name = nullptr;
    if (!XFetchName(D, W, &name) || name == nullptr)
        return false;
    const bool match = std::strncmp(name, Prefix.c_str(), Prefix.size()) == 0;
    XFree(name);
    return match;
}

// A viewable window of that name anywhere under Parent (a window manager reparents it).
Window FindViewable(Display* D, Window Parent, const std::string& Prefix) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(D, Parent, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(D, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        found = NameStartsWith(D, children[i], Prefix) ? children[i]
                                                       : FindViewable(D, children[i], Prefix);
    }
    if (children)
        XFree(children);
    return found;
}

// More than one colour on a grid of the window's pixels: every fourth pixel of sixteen rows
// spread over its height. Only the part on the screen is read: the server refuses the image
// of a window that reaches past the screen's edge. Rows, not the whole window: reading a
// large window's every pixel every 2 ms kept the server busy enough to delay the very
// drawing being waited for, and more so the larger the window.
bool Painted(Display* D, Window W) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(D, W, &attributes) || attributes.width < 2)
        return false;
    int x0 = 0, y0 = 0;
    Window child = 0;
    if (!XTranslateCoordinates(D, W, attributes.root, 0, 0, &x0, &y0, &child))
        return false;
    const int width = std::min(attributes.width, WidthOfScreen(attributes.screen) - x0);
    const int height = std::min(attributes.height, HeightOfScreen(attributes.screen) - y0);
    const int left = std::max(0, -x0), top = std::max(0, -y0);
    if (width - left < 2 || height - top < 2)
        return false;
    constexpr int Rows = 16;
    bool different = false;
    unsigned long first = 0;
    for (int row = 0; row < Rows && !different; ++row) {
        const int y = top + (height - top - 1) * row / (Rows - 1);
        XImage* image =
            XGetImage(D, W, left, y, static_cast<unsigned>(width - left), 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        for (int x = 0; x < width - left && !different; x += 4) {
            const unsigned long pixel = XGetPixel(image, x, 0);
            if (row == 0 && x == 0)
                first = pixel;
            different = pixel != first;
        }
        XDestroyImage(image);
    }
    return different;
}

int IgnoreErrors(Display*, XErrorEvent*) {
    return 0; // windows come and go while the tree is read
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: startup_probe NAME_PREFIX -- PROGRAM [ARGUMENTS...]\n");
        return 2;
    }
    const std::string prefix = argv[1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "startup_probe: no X display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreErrors);
    const Window root = DefaultRootWindow(display);

    const double start = perf::MonotonicRawSeconds();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[3], argv + 3);
        std::perror("startup_probe: exec");
        _exit(127);
    }
    double visible = -1, painted = -1;
    Window window = 0;
    while (perf::MonotonicRawSeconds() - start < 30) {
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            std::fprintf(stderr, "startup_probe: %s ended before its window was painted\n",
                         argv[3]);
            return 1;
        }
        if (!window) {
            window = FindViewable(display, root, prefix);
            if (window)
                visible = perf::MonotonicRawSeconds() - start;
        }
        if (window && Painted(display, window)) {
            painted = perf::MonotonicRawSeconds() - start;
            break;
        }
        usleep(2000);
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    XCloseDisplay(display);
    if (painted < 0) {
        std::fprintf(stderr, "startup_probe: no painted \"%s\" window within 30 s\n",
                     prefix.c_str());
        return 1;
    }
    std::printf("%.4f %.4f\n", visible, painted);
    return 0;
}
