// Asks an X11 window to close the way a window manager's close box does: a WM_PROTOCOLS
// message carrying WM_DELETE_WINDOW. On a bare virtual display there is no window manager to
// send it, and destroying the window instead would leave its program running.
// Usage: x11_close_window WINDOW_ID (decimal or 0x... hexadecimal); the display from DISPLAY.

#include "x11_helper.h"

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    Display* display = nullptr;
    unsigned long window = 0;
    if (const int status = OpenTarget(argc == 2, argv, "WINDOW_ID", display, window))
        return status;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    // An unknown window makes the server answer with an error, which ends the program here.
    XSync(display, False);
    XCloseDisplay(display);
    return sent ? 0 : 1;
}
