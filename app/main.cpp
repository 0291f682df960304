// The program: one window, its tests run from its buttons.

#include "app/TfrmVemra.h"
#include "widgets/VemraApplication.h"
#include "widgets/X11FixedFrame.h"

#include <QScreen>

int main(int argc, char** argv) {
    TVemraApplication application(argc, argv);
    TfrmVemra frmVemra;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frmVemra.move(screen->availableGeometry().center() - frmVemra.rect().center());
    // Its size is fixed: the frame must offer no resizing from the moment it is mapped.
    frmVemra.winId();
    OfferNoResizing(frmVemra);
    frmVemra.show();
    return application.exec();
}
