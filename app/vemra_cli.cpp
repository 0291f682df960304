// vemra-cli: the tests of the window for machines without a display.

#include "app/CommandLine.h"
#include "widgets/VemraApplication.h"

#include <clocale>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    // The window is built but never shown: Qt's offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TVemraApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    std::vector<std::string> args;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        args.push_back(arguments[i].toStdString());
    return RunCommandLine(args, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
