#pragma once
// What the X11 test helpers share: their command line starts with the window they are pointed
// at, and the display comes from DISPLAY.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

// Checks the command line (ArgsFit: the count of arguments is right; Usage: what they are),
// reads the window id, decimal or 0x... hexadecimal, from the first argument and opens the
// display. Returns 0, or the status to exit with after saying on stderr what is wrong.
inline int OpenTarget(bool ArgsFit, char** Argv, const char* Usage, Display*& Opened,
                      unsigned long& WindowId) {
    if (!ArgsFit) {
        std::fprintf(stderr, "usage: %s %s\n", Argv[0], Usage);
        return 2;
    }
    char* end = nullptr;
    WindowId = std::strtoul(Argv[1], &end, 0);
    if (end == Argv[1] || *end != '\0' || WindowId == 0) {
        std::fprintf(stderr, "not a window id: %s\n", Argv[1]);
        return 2;
    }
    Opened = XOpenDisplay(nullptr);
    if (Opened == nullptr) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    return 0;
}
