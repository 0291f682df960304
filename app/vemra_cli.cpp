// vemra-cli: the tests of the window for machines without a display.

#include "app/CommandLine.h"
#include "widgets/VemraApplication.h"

#include <clocale>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    // The window is built but never shown: Qt's offscreen platform needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder and warns on every start without one; give it the
    // one it would fall back to, quietly.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const std::string runtime = "/tmp/runtime-" + std::to_string(getuid());
        mkdir(runtime.c_str(), 0700);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    }
    TVemraApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    std::vector<std::string> args;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        args.push_back(arguments[i].toStdString());
    TCommandLineHooks hooks;
    hooks.ShowProgress = isatty(STDERR_FILENO) != 0;
    return RunCommandLine(args, std::cout, std::cerr, hooks);
}
