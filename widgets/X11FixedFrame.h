#pragma once
// A window of fixed size on an X11 desktop. Qt already gives it the same smallest and largest
// size, but its Motif hints still offer the window manager resizing and resize handles, which
// some window managers follow. This takes them out, and maximising with them; the frame looks
// the same otherwise. Elsewhere than on X11 it does nothing.

class QWidget;

// Call once the window has its native window (winId()) and before it is shown.
void OfferNoResizing(QWidget& Window);
