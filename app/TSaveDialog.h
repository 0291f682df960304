#pragma once
// The window's one save-file dialog, shared by Save Graph and Save Data: no filter, no
// title, starts with the name chosen last, gives a name typed without an extension the
// default extension, and asks before an existing file is replaced.

#include <functional>
#include <optional>
#include <string>

class QWidget;

class TSaveDialog {
public:
    std::string DefaultExt;
    std::string FileName;

    // Shows the dialog; false when the user cancels. A name that is an existing file (once
    // the default extension is added) is only taken when the user agrees to replace it;
    // otherwise the dialog comes back with that name. On success FileName holds the name.
    bool Execute(QWidget* Parent);

    // Replaces the modal dialog (tests, the command-line tool): gets the proposed name and
    // returns the name the user typed, or nothing for a cancel.
    using THook = std::function<std::optional<std::string>(const std::string& Proposed)>;
    void SetHook(THook Hook) { FHook = std::move(Hook); }

    // Replaces the question before an existing file is replaced: gets the file's name and
    // returns whether to replace it.
    using TConfirmHook = std::function<bool(const std::string& FileName)>;
    void SetConfirmHook(TConfirmHook Hook) { FConfirmHook = std::move(Hook); }

private:
    bool ConfirmReplace(QWidget* Parent, const std::string& Name) const;

    THook FHook;
    TConfirmHook FConfirmHook;
};

// Name with the default extension appended when it has none ("report" + "txt").
std::string WithDefaultExtension(const std::string& Name, const std::string& DefaultExt);
