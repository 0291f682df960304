#include "app/TSaveDialog.h"

#include "widgets/FileDialogSetup.h"
#include "widgets/QtText.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

std::string WithDefaultExtension(const std::string& Name, const std::string& DefaultExt) {
    const auto slash = Name.rfind('/');
    const std::string base = slash == std::string::npos ? Name : Name.substr(slash + 1);
    if (DefaultExt.empty() || base.find('.') != std::string::npos || base.empty())
        return Name;
    return Name + "." + DefaultExt;
}

bool TSaveDialog::ConfirmReplace(QWidget* Parent, const std::string& Name) const {
    if (FConfirmHook)
        return FConfirmHook(Name);
    // The words of the toolkit's own dialog, which cannot ask here: it would ask about the
    // name as typed, before the default extension is added.
    const QString text = QFileDialog::tr("%1 already exists.\nDo you want to replace it?")
                             .arg(QFileInfo(QtText(Name)).fileName());
    return QMessageBox::warning(Parent, QString(), text, QMessageBox::Yes | QMessageBox::No,
                                QMessageBox::No) == QMessageBox::Yes;
}

bool TSaveDialog::Execute(QWidget* Parent) {
    std::string proposed = FileName;
    for (;;) {
        std::optional<std::string> chosen;
        if (FHook) {
            chosen = FHook(proposed);
        } else {
            QFileDialog dialog(Parent);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // The question comes below, about the name with its extension.
            dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
            PrepareFileDialog(dialog);
            dialog.setWindowTitle(QString());
            if (!proposed.empty())
                dialog.selectFile(QtText(proposed));
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                chosen = dialog.selectedFiles().first().toStdString();
        }
        if (!chosen || chosen->empty())
            return false;
        const std::string name = WithDefaultExtension(*chosen, DefaultExt);
        // A Save Graph right after a Save Data proposes the report's name: Enter alone must
        // not turn the report into a picture.
        const QFileInfo existing(QtText(name));
        if (existing.exists() && !existing.isDir() && !ConfirmReplace(Parent, name)) {
            proposed = name;
            continue;
        }
        FileName = name;
        return true;
    }
}
