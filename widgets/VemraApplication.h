#pragma once
// The application object. An error that escapes an event handler ends that handler and
// is shown in a message box; the program then goes on with its message loop.

#include <QApplication>
#include <functional>
#include <string>

class TVemraApplication : public QApplication {
    Q_OBJECT
public:
    TVemraApplication(int& Argc, char** Argv);

    bool notify(QObject* Receiver, QEvent* Event) override;
};

// The text shown for an error: its message, with a full stop appended when the last
// character sorts after ".".
std::string ErrorBoxText(const std::string& Message);

// Shows an error the way every escaped error is shown. Tests and the command-line tool
// replace the box through SetErrorBoxHook; the hook gets the finished text.
void ShowException(const std::string& Message);
void SetErrorBoxHook(std::function<void(const std::string& Text)> Hook);

// Shows the exception being handled (call only inside a catch block).
void ShowCurrentException();

// Runs Handler; an error it raises is shown with ShowException instead of travelling on.
void RunGuarded(const std::function<void()>& Handler);
