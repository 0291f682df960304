/*
 * Carries what the tabs of the hierarchy window have in common: the handling of a run's reports,
 * the list of registered tabs and helpers for reading controls and writing pictures. Begin, Began,
 * Point, Done and Ended follow a run in that order; all but Ended first pass the report to
 * V.Results, and the virtual hooks then draw from what is stored there. Registration objects add
 * their makers at program start, and HierarchyTabMakers hands them out sorted.
 */
#include "app/HierarchyTab.h"

#include "common/SafeFileWriter.h"
#include "hierarchy/Sizes.h"
#include "widgets/QtText.h"

#include <QBuffer>
#include <QComboBox>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

namespace h = vemra::hierarchy;
namespace model = vemra::model;

bool THierarchyTab::Owns(const std::string& Test) const {
    const std::vector<std::string> tests = Tests();
    return std::find(tests.begin(), tests.end(), Test) != tests.end();
}

void THierarchyTab::Begin(const THierarchyJob& Job) {
    std::vector<std::string> tests;
    for (const THierarchyStep& step : Job.Steps)
        tests.push_back(step.Test);
    // Comes first because it throws on an unknown test, before Starting has taken over any
    // settings. Rebuild comes last and finds the new, empty runs.
    V.Results.StartRun(tests);
    Starting(Job);
    Rebuild();
}

void THierarchyTab::Began(const model::Result& Result) {
    // Replaces the whole result, points included, so it has to come before the test's first point.
    V.Results.SetResult(Result);
}

void THierarchyTab::Point(const model::SeriesKey& Key, const model::Point& Point) {
    // Stored before it is drawn, since the default Drawn rebuilds the tab from V.Results.
    V.Results.AddPoint(Key, Point);
    Drawn(Key, Point);
}

void THierarchyTab::Done(const model::Result& Result) {
    V.Results.SetResult(Result);
    Rebuild();
}

void THierarchyTab::Ended(const THierarchyResults::TRunEnd& End) {
    // The window draws every tab anew once the run has ended.
    if (End.LastRunBack)
        LastRunBack();
}

void THierarchyTab::Drawn(const model::SeriesKey&, const model::Point&) {
    Rebuild();
}

namespace {

// A static inside the function is made at first use, so registrations from other files find the
// list ready in whatever order their objects are constructed.
std::vector<std::pair<int, THierarchyTabMaker>>& Registered() {
    static std::vector<std::pair<int, THierarchyTabMaker>> makers;
    return makers;
}

} // namespace

THierarchyTabRegistration::THierarchyTabRegistration(int Order, THierarchyTabMaker Make) {
    Registered().emplace_back(Order, Make);
}

std::vector<THierarchyTabMaker> HierarchyTabMakers() {
    std::vector<std::pair<int, THierarchyTabMaker>> ordered = Registered();
    // Tabs with equal orders stay as they were registered, and across files the language does not
    // fix that order; distinct numbers give a fixed place.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    std::vector<THierarchyTabMaker> makers;
    for (const auto& [order, make] : ordered)
        makers.push_back(make);
    return makers;
}

void OfferBlockSizes(QComboBox& Box, const h::Topology& Topology) {
    constexpr uint64_t MiB = 1024 * 1024;
    const uint64_t limit = h::AvailableMemoryBytes() / 2;
    const uint64_t standard = std::min(h::DefaultMaxBytes(Topology), limit);
    // With 16 GiB available the limit is 8 GiB and the loop offers 1, 4, 16, 64, 256, 1024 and
    // 4096 MiB. A default of 48 MiB is added between 16 and 64, while one of 64 MiB is not listed
    // twice.
    std::vector<uint64_t> sizes{standard};
    for (uint64_t bytes = MiB; bytes <= limit && bytes <= 4096 * MiB; bytes *= 4)
        if (bytes != standard)
            sizes.push_back(bytes);
    std::sort(sizes.begin(), sizes.end());
    for (const uint64_t bytes : sizes)
        Box.addItem(QtText(h::SizeName(bytes)), QVariant::fromValue<qulonglong>(bytes));
    // Looked up by value, because sorting may have moved the default away from the front.
    Box.setCurrentIndex(Box.findData(QVariant::fromValue<qulonglong>(standard)));
}

h::PageMode PagesOf(const QComboBox& Box) {
    // Goes by position, so the 2M entry has to stay second in the box; any other index, even -1
    // for no choice, means small pages.
    return Box.currentIndex() == 1 ? h::PageMode::Huge2M : h::PageMode::Small;
}

uint64_t SizeOf(const QComboBox& Box, const std::string& Label) {
    try {
        return h::ParseSize(Box.currentText().trimmed().toStdString());
    } catch (const h::SettingError& e) {
        throw h::SettingError("", Label + ": " + e.what());
    }
}

void WritePngFile(const QImage& Picture, const std::string& FileName) {
    // Encoded in memory first, so a picture that cannot be encoded throws before the file is
    // touched.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!Picture.save(&buffer, "PNG"))
        throw std::runtime_error("the picture could not be encoded as PNG");
    // The length is passed along because PNG data contains zero bytes, at which a plain C string
    // would end.
    WriteWholeFile(FileName,
                   std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
}

std::string RunsText(int N) {
    return std::to_string(N) + (N == 1 ? " run" : " runs");
}

std::string ForTheWindow(const vemra::model::SettingError& Error,
                         const std::map<std::string, std::string>& Labels) {
    const auto found = Labels.find(Error.field);
    return found == Labels.end() ? Error.what() : found->second + ": " + Error.what();
}

std::string THierarchyTab::StoppedMark(const std::string& Test) const {
    // While Test is being measured its result is naturally partial, so the mark is held back until
    // the run has ended.
    return V.Results.Measuring(Test) ? "" : IncompleteMark(V.Results.ResultOf(Test));
}

std::string THierarchyTab::DoubtsText() const {
    std::string text;
    bool doubtful = false;
    for (const std::string& test : Tests()) {
        const vemra::model::Result& result = V.Results.ResultOf(test);
        for (const std::string& note : result.disturbances)
            text += "; " + note;
        doubtful = doubtful || vemra::model::AnyPointInDoubt(result);
    }
    if (doubtful)
        text += "; some points are in doubt (spread or split runs)";
    // Each part was added with "; " in front, and substr(2) drops the first one: notes A and B
    // give " In doubt: A; B.", with a leading space to follow other text.
    return text.empty() ? text : " In doubt: " + text.substr(2) + ".";
}
