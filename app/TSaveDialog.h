#pragma once
// The window's one save-file dialog, shared by Save Graph and Save Data: no filter, no
// title, starts with the name chosen last, and gives a name typed without an extension
// the default extension.

#include <functional>
#include <optional>
#include <string>

class QWidget;

class TSaveDialog {
public:
    std::string DefaultExt;
    std::string FileName;

    // Shows the dialog; false when the user cancels. On success FileName holds the name.
    bool Execute(QWidget* Parent);

    // Replaces the modal dialog (tests, the command-line tool): gets the proposed name and
    // returns the name the user typed, or nothing for a cancel.
    using THook = std::function<std::optional<std::string>(const std::string& Proposed)>;
    void SetHook(THook Hook) { FHook = std::move(Hook); }

private:
    THook FHook;
};

// Name with the default extension appended when it has none ("report" + "txt").
std::string WithDefaultExtension(const std::string& Name, const std::string& DefaultExt);
