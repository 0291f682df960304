#include "widgets/VemraApplication.h"

#include "widgets/QtText.h"

#include <QFont>
#include <QMessageBox>
#include <clocale>
#include <exception>

namespace {
std::function<void(const std::string&)> ErrorBoxHook;

void ShowErrorBox(const std::string& Text) {
    QMessageBox box(QMessageBox::Critical, QApplication::applicationName(), QtText(Text),
                    QMessageBox::Ok);
    box.exec();
}
} // namespace

TVemraApplication::TVemraApplication(int& Argc, char** Argv) : QApplication(Argc, Argv) {
    // The window's fonts by their classic names: "Arial" resolves to its metric-compatible
    // Liberation Sans through fontconfig; the old "MS Sans Serif" is taken to it as well.
    QFont::insertSubstitution("MS Sans Serif", "Liberation Sans");
    // Numbers and dates follow the user's regional settings.
    setlocale(LC_ALL, "");
}

bool TVemraApplication::notify(QObject* Receiver, QEvent* Event) {
    // Every event passes here: a plain try block costs nothing until something throws.
    try {
        return QApplication::notify(Receiver, Event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}

std::string ErrorBoxText(const std::string& Message) {
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.')
        return Message + ".";
    return Message;
}

void SetErrorBoxHook(std::function<void(const std::string&)> Hook) {
    ErrorBoxHook = std::move(Hook);
}

void ShowException(const std::string& Message) {
    const std::string text = ErrorBoxText(Message);
    if (ErrorBoxHook)
        ErrorBoxHook(text);
    else
        ShowErrorBox(text);
}

void ShowCurrentException() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        ShowException("Out of memory");
    } catch (const std::exception& e) {
        ShowException(e.what());
    }
}

void RunGuarded(const std::function<void()>& Handler) {
    try {
        Handler();
    } catch (...) {
        ShowCurrentException();
    }
}
