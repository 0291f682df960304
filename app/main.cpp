// The program: one window, its tests run from its buttons; with --hierarchy, the memory
// hierarchy window instead.

#include "app/ProgramOptions.h"
#include "app/TfrmHierarchy.h"
#include "app/TfrmVemra.h"
#include "hierarchy/Topology.h"
#include "widgets/VemraApplication.h"
#include "widgets/X11FixedFrame.h"

#include <QScreen>
#include <iostream>

#include <algorithm>
#include <cstring>

namespace {

int RunHierarchyWindow(TVemraApplication& Application) {
    TfrmHierarchy window;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The form's size where it fits, else most of the screen.
        const QRect room = screen->availableGeometry();
        window.resize(std::min(window.width(), room.width() * 19 / 20),
                      std::min(window.height(), room.height() * 9 / 10));
        window.move(room.center() - window.rect().center());
    }
    window.show();
    return Application.exec();
}

} // namespace

int main(int argc, char** argv) {
    // Help, version and wrong options are answered before Qt looks for a display.
    if (const std::optional<int> exitCode =
            AnswerWithoutWindow({argv + 1, argv + argc}, std::cout, std::cerr))
        return *exitCode;
    vemra::hierarchy::SkipTopologyPlugins();
    // The main window's one-second clock calibration runs while Qt starts and builds it.
    if (std::none_of(argv + 1, argv + argc,
                     [](const char* A) { return !strcmp(A, "--hierarchy"); }))
        TfrmVemra::StartCalibration();
    TVemraApplication application(argc, argv);
    if (QCoreApplication::arguments().contains("--hierarchy"))
        return RunHierarchyWindow(application);
    TfrmVemra frmVemra;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        frmVemra.move(screen->availableGeometry().center() - frmVemra.rect().center());
    // Its size is fixed: the frame must offer no resizing from the moment it is mapped.
    frmVemra.winId();
    OfferNoResizing(frmVemra);
    frmVemra.show();
    return application.exec();
}
