/*
 * Small helpers shared by the tabs of the hierarchy window: finding whether a tab measures a given
 * test, writing pictures and wording texts.
 */
#include "app/HierarchyTab.h"

#include "common/SafeFileWriter.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <stdexcept>

bool THierarchyTab::Owns(const std::string& Test) const {
    const std::vector<std::string> tests = Tests();
    return std::find(tests.begin(), tests.end(), Test) != tests.end();
}

void WritePngFile(const QImage& Picture, const std::string& FileName) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The picture is encoded in memory first, so a failed encoding throws before the file is
    // touched.
    if (!Picture.save(&buffer, "PNG"))
        throw std::runtime_error("the picture could not be encoded as PNG");
    WriteWholeFile(FileName,
                   std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

std::string LowerCase(std::string Text) {
    // tolower is undefined for negative values, which a plain char above 127 can be, hence the
    // cast.
    for (char& c : Text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Text;
}

std::string RunsText(int N) {
    return std::to_string(N) + (N == 1 ? " run" : " runs");
}

// An error whose field has no label keeps its text unchanged.
std::string ForTheWindow(const vemra::model::SettingError& Error,
                         const std::map<std::string, std::string>& Labels) {
    const auto found = Labels.find(Error.field);
    return found == Labels.end() ? Error.what() : found->second + ": " + Error.what();
}
