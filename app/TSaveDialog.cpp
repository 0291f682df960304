#include "app/TSaveDialog.h"

#include "widgets/FileDialogSetup.h"
#include "widgets/QtText.h"

#include <QFileDialog>

std::string WithDefaultExtension(const std::string& Name, const std::string& DefaultExt) {
    const auto slash = Name.rfind('/');
    const std::string base = slash == std::string::npos ? Name : Name.substr(slash + 1);
    if (DefaultExt.empty() || base.find('.') != std::string::npos || base.empty())
        return Name;
    return Name + "." + DefaultExt;
}

bool TSaveDialog::Execute(QWidget* Parent) {
    std::optional<std::string> chosen;
    if (FHook) {
        chosen = FHook(FileName);
    } else {
        QFileDialog dialog(Parent);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The dialog never asks before replacing: saving over a report is the usual case.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        PrepareFileDialog(dialog);
        dialog.setWindowTitle(QString());
        if (!FileName.empty())
            dialog.selectFile(QtText(FileName));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first().toStdString();
    }
    if (!chosen || chosen->empty())
        return false;
    FileName = WithDefaultExtension(*chosen, DefaultExt);
    return true;
}
