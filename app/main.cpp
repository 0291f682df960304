// The program: one window, its tests run from its buttons.

#include "app/TfrmVemra.h"
#include "widgets/VemraApplication.h"

#include <QScreen>

TfrmVemra* frmVemra = nullptr;

int main(int argc, char** argv) {
    TVemraApplication application(argc, argv);
    TfrmVemra window;
    frmVemra = &window;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    const int result = application.exec();
    frmVemra = nullptr;
    return result;
}
