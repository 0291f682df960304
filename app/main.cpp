// The program: one window, its tests run from its buttons.

#include "app/TfrmVemra.h"
#include "widgets/VemraApplication.h"

#include <QScreen>

int main(int argc, char** argv) {
    TVemraApplication application(argc, argv);
    TfrmVemra frmVemra;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frmVemra.move(screen->availableGeometry().center() - frmVemra.rect().center());
    frmVemra.show();
    return application.exec();
}
