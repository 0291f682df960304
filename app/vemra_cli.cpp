// vemra-cli: the tests of the window for machines without a display.

#include "app/CommandLine.h"
#include "common/Errors.h"
#include "hierarchy/Topology.h"
#include "widgets/VemraApplication.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What Qt the verb given needs: the window verbs build the window (never shown); the engine's
// tests paint only for --chart; every other verb, the help and the version need no Qt
// platform at all, so that they run where Qt's platform plugins are not installed.
enum class TQtUse { None, Painting, Window };

bool AsksForChart(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--chart") == 0 || std::strncmp(argv[i], "--chart=", 8) == 0)
            return true;
    }
    return false;
}

TQtUse QtUseOf(int argc, char** argv) {
    if (argc < 2)
        return TQtUse::None;
    for (const char* verb : {"overhead", "latency", "latency-graph", "bandwidth"})
        if (std::strcmp(argv[1], verb) == 0)
            return TQtUse::Window;
    return AsksForChart(argc, argv) ? TQtUse::Painting : TQtUse::None;
}

// Why Qt is started, for the one line that says it could not be.
const char* QtNeededFor = "";

// stdout written straight to its descriptor, keeping the first failure: the C library's
// buffer forgets why a write failed once it gave up on the bytes, and a long table on a full
// disk would be reported as an input/output error. After a failure every write and every
// flush fails again with that reason. (std::cerr stays tied to std::cout, so whatever goes to
// stderr still comes after the stdout written before it.)
class TStdoutBuffer : public std::streambuf {
public:
    TStdoutBuffer() { setp(FBuffer, FBuffer + sizeof FBuffer); }

protected:
    int_type overflow(int_type C) override {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(C, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(C);
            pbump(1);
        }
        return traits_type::not_eof(C);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain() {
        const char* p = pbase();
        size_t left = static_cast<size_t>(pptr() - pbase());
        while (left > 0 && FError == 0) {
            const ssize_t n = ::write(STDOUT_FILENO, p, left);
            if (n < 0 && errno != EINTR)
                FError = errno;
            if (n > 0) {
                p += n;
                left -= static_cast<size_t>(n);
            }
        }
        setp(FBuffer, FBuffer + sizeof FBuffer);
        errno = FError;
        return FError == 0;
    }

    char FBuffer[8192];
    int FError = 0;
};

// A standard stream the caller closed (">&-") gets a descriptor whose writes fail: left free,
// it would be the next file opened, and the table would be written into that file.
void KeepStandardStreamsTaken() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int taken = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (taken >= 0 && taken != fd) {
                dup2(taken, fd);
                close(taken);
            }
        }
}

// Qt ends the process on a platform it cannot start (xcb without a display, a plugin that
// is not there, no descriptors left) with several lines and an abort; the user gets one line
// and exit 1 instead. Of the warnings before the fatal message, the one about the platform
// asked for says why (the others are about plugins tried on the way).
std::vector<std::string> QtStartWarnings;

void QtStartMessages(QtMsgType Type, const QMessageLogContext&, const QString& Message) {
    std::string text = Message.toStdString();
    text = text.substr(0, text.find('\n'));
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    if (Type == QtWarningMsg || Type == QtCriticalMsg)
        QtStartWarnings.push_back(text);
    if (Type != QtFatalMsg)
        return;
    const std::string platform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    std::string reason = QtStartWarnings.empty() ? text : QtStartWarnings.front();
    for (const std::string& warning : QtStartWarnings)
        if (warning.find("libq" + platform + ".so") != std::string::npos ||
            warning.find("\"" + platform + "\"") != std::string::npos) {
            reason = warning;
            break;
        }
    std::fprintf(stderr, "vemra-cli: %sQt cannot start the \"%s\" platform: %s%s\n", QtNeededFor,
                 platform.c_str(), reason.c_str(),
                 platform == "offscreen" ? ""
                                         : " (vemra-cli needs no display: QT_QPA_PLATFORM="
                                           "offscreen or unset)");
    std::fflush(stderr);
    _exit(1);
}

} // namespace

int main(int argc, char** argv) {
    // A reader that quits early (| head, | true) must not end the run: the files are still
    // written, and the lost stdout is reported.
    std::signal(SIGPIPE, SIG_IGN);
    vemra::hierarchy::SkipTopologyPlugins();
    KeepStandardStreamsTaken();
    // The window is built but never shown: Qt's offscreen platform needs no display. The
    // sweeps paint on it whatever the environment names.
    const TQtUse qtUse = QtUseOf(argc, argv);
    if (qtUse == TQtUse::Painting)
        QtNeededFor = "--chart draws with Qt, and ";
    if (qtUse == TQtUse::Painting || qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt wants a private runtime folder and warns on every start without one; give it the
    // one it would fall back to, quietly.
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        const std::string runtime = "/tmp/runtime-" + std::to_string(getuid());
        mkdir(runtime.c_str(), 0700);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime));
    }
    const QtMessageHandler usual = qInstallMessageHandler(QtStartMessages);
    const std::unique_ptr<QCoreApplication> application =
        qtUse == TQtUse::None ? std::make_unique<QCoreApplication>(argc, argv)
                              : std::make_unique<TVemraApplication>(argc, argv);
    qInstallMessageHandler(usual);

    const QStringList arguments = QCoreApplication::arguments();
    std::vector<std::string> args;
    for (qsizetype i = 1; i < arguments.size(); ++i)
        args.push_back(arguments[i].toStdString());
    TCommandLineHooks hooks;
    hooks.ShowProgress = isatty(STDERR_FILENO) != 0;
    hooks.OutputClosed = [] {
        // A pipe whose reader has gone reports an error condition without a write.
        pollfd out{STDOUT_FILENO, 0, 0};
        return poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
    };
    TStdoutBuffer stdoutBuffer;
    std::streambuf* const usualBuffer = std::cout.rdbuf(&stdoutBuffer);
    int code = RunCommandLine(args, std::cout, std::cerr, hooks);
    std::cout.rdbuf(usualBuffer);
    // RunCommandLine flushed stdout and reported a failure; closing can still fail (a full
    // disk on a network file system reports only then).
    errno = 0;
    if (close(STDOUT_FILENO) != 0 && code == 0) {
        std::cerr << "vemra-cli: cannot write to standard output: "
                  << SystemErrorText(errno != 0 ? errno : EIO) << "\n";
        code = 1;
    }
    return code;
}
