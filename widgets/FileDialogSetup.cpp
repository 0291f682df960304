#include "widgets/FileDialogSetup.h"

#include <QFileDialog>
#include <QFileIconProvider>

namespace {

// Icons and type names from the name and the kind of entry: no file is opened.
class TNameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& Info) const override {
        return icon(Info.isDir() ? QAbstractFileIconProvider::Folder
                                 : QAbstractFileIconProvider::File);
    }
    QString type(const QFileInfo& Info) const override {
        if (Info.isDir())
            return QStringLiteral("Folder");
        const QString suffix = Info.suffix();
        return suffix.isEmpty() ? QStringLiteral("File")
                                : suffix.toUpper() + QStringLiteral(" File");
    }
};

} // namespace

void PrepareFileDialog(QFileDialog& Dialog) {
    // The desktop's own dialog would bring its own file model, beyond these settings.
    Dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // Shared by every dialog and never destroyed before them.
    static TNameOnlyIconProvider* const provider = new TNameOnlyIconProvider;
    Dialog.setIconProvider(provider);
}
