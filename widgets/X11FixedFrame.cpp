/*
 * Rewrites one X11 window property in a read, edit, write-back sequence over Qt's own XCB
 * connection. The edit touches only the function and decoration bits, so the input mode and status
 * fields go back as they were read. Without VEMRA_HAVE_XCB the function body is empty.
 */
#include "widgets/X11FixedFrame.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef VEMRA_HAVE_XCB
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#endif

#ifdef VEMRA_HAVE_XCB
namespace {

// The property as window managers read it: five 32-bit fields.
struct TMotifHints {
    uint32_t Flags, Functions, Decorations;
    int32_t InputMode;
    uint32_t Status;
};
constexpr uint32_t HintsFunctions = 1u << 0;
constexpr uint32_t HintsDecorations = 1u << 1;
constexpr uint32_t FunctionAll = 1u << 0;
constexpr uint32_t FunctionResize = 1u << 1;
constexpr uint32_t FunctionMove = 1u << 2;
constexpr uint32_t FunctionMaximize = 1u << 4;
constexpr uint32_t FunctionClose = 1u << 5;
constexpr uint32_t DecorationAll = 1u << 0;
constexpr uint32_t DecorationResizeHandles = 1u << 2;
constexpr uint32_t DecorationMaximize = 1u << 6;

xcb_atom_t Atom(xcb_connection_t* Connection, const char* Name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        Connection, xcb_intern_atom(Connection, 0, static_cast<uint16_t>(std::strlen(Name)), Name),
        nullptr);
    // A failed request gives no reply and becomes XCB_ATOM_NONE, on which OfferNoResizing gives
    // up.
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

} // namespace
#endif

void OfferNoResizing(QWidget& Window) {
#ifdef VEMRA_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // Checked before winId(), which would otherwise create the native window as a side effect.
    if (x11 == nullptr || Window.windowHandle() == nullptr)
        return;
    xcb_connection_t* connection = x11->connection();
    const auto window = static_cast<xcb_window_t>(Window.winId());
    const xcb_atom_t property = Atom(connection, "_MOTIF_WM_HINTS");
    if (property == XCB_ATOM_NONE)
        return;

    // Qt's own hints are the starting point: the same decorations and functions, less resizing.
    TMotifHints hints{HintsFunctions, FunctionMove | FunctionClose, 0, 0, 0};
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, property, 0, 5), nullptr);
    // The length is in bytes, so all 20 must be there; a missing or shorter property leaves the
    // move-and-close defaults above in place.
    if (reply && reply->format == 32 &&
        xcb_get_property_value_length(reply) >= static_cast<int>(sizeof hints))
        std::memcpy(&hints, xcb_get_property_value(reply), sizeof hints);
    std::free(reply);

    // With the "all" bit set, the other bits name what is taken away instead.
    const auto without = [](uint32_t Bits, uint32_t All, uint32_t Taken) {
        // For functions the taken bits are 2 | 16 = 18: a list of 38 (resize, move, close) becomes
        // 36, while "all" (1) becomes 19.
        return (Bits & All) ? Bits | Taken : Bits & ~Taken;
    };
    if (hints.Flags & HintsFunctions)
        hints.Functions = without(hints.Functions, FunctionAll, FunctionResize | FunctionMaximize);
    else
        hints.Functions = FunctionMove | FunctionClose;
    hints.Flags |= HintsFunctions;
    // Without this flag the decorations field carries no request, so it stays untouched.
    if (hints.Flags & HintsDecorations)
        hints.Decorations =
            without(hints.Decorations, DecorationAll, DecorationResizeHandles | DecorationMaximize);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, property, 32, 5,
                        &hints);
    // XCB queues requests, so the change is pushed out now rather than at some later flush.
    xcb_flush(connection);
#else
    (void)Window;
#endif
}
