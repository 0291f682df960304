/*
 * Turns a finished result into a picture file, choosing the drawing by the result's test name. The
 * core-to-core, summary and loaded-latency branches each return, so whatever reaches the end is
 * drawn as a latency or bandwidth sweep. Except for the summary, a .png name goes to a PNG saver
 * of its own, while other formats are rendered to an image and encoded by SavePicture.
 */
#include "app/ChartReporter.h"

#include "app/CommandSupport.h"
#include "hierarchy/CoreToCore.h"
#include "hierarchy/Sizes.h"
#include "resultfile/SummaryTable.h"
#include "widgets/SummaryPicture.h"

namespace {

std::string SettingText(const vemra::model::Result& Result, const char* Name) {
    return vemra::model::SettingOr<std::string>(Result, Name, "");
}

} // namespace

TSweepKind SweepKindOf(const vemra::model::Result& Result) {
    // Every other test name counts as bandwidth, so End must have dealt with the tests that are
    // not sweeps before it asks.
    return Result.test == "latency-sweep" ? TSweepKind::Latency : TSweepKind::Bandwidth;
}

std::string SweepTitle(const vemra::model::Result& Result) {
    if (Result.test != "latency-sweep")
        return "Bandwidth (" + SettingText(Result, "vector_width") + ")";
    const std::string pages = vemra::resultfile::PagesObtained(Result);
    // The word " pages" is added only when the setting is exactly "4k"; otherwise the text from
    // PagesObtained closes the title as it stands.
    return "Load-to-use latency (" + SettingText(Result, "pattern") + ", " + pages +
           (SettingText(Result, "pages") == "4k" ? " pages" : "") + ")";
}

std::string LoadedTitle(const vemra::model::Result& Result) {
    const auto found = Result.settings.find("size_bytes");
    // A size that is absent, or not stored as an unsigned number, becomes 0, so the end iterator
    // is not dereferenced.
    const uint64_t size =
        found != Result.settings.end() && found->is_number_unsigned() ? found->get<uint64_t>() : 0;
    const std::string pages = vemra::resultfile::PagesObtained(Result);
    return "Latency under load (chase " + vemra::hierarchy::SizeName(size) + " " +
           SettingText(Result, "pattern") + ", " + pages +
           (SettingText(Result, "pages") == "4k" ? " pages" : "") + ")";
}

void TChartReporter::End(const vemra::model::Result& Result) {
    if (Result.test == "core-to-core") {
        if (PictureFormat(FFileName) == "png")
            SaveCoreMapPng(FFileName, CoreMapsOf(Result));
        else
            SavePicture(RenderCoreMaps(CoreMapsOf(Result)), FFileName);
        return;
    }
    if (Result.test == "summary") {
        SavePicture(RenderSummary(SummaryPictureOf(Result, FContext), {1600, 720}, 1), FFileName);
        return;
    }
    if (Result.test == "loaded-latency") {
        if (PictureFormat(FFileName) == "png") {
            SaveLoadedChartPng(FFileName, LoadedTitle(Result), LoadedCurvesOf(Result));
            return;
        }
        TChart chart;
        chart.SetStyle(SweepPrintStyle());
        ShowLoadedLatency(chart, LoadedTitle(Result), LoadedCurvesOf(Result), false);
        SavePicture(chart.RenderToImage(QSize(960, 540), 2), FFileName);
        return;
    }
    // Both sweep branches below take the same markers, which come from the run's topology rather
    // than from the result.
    const std::vector<TSweepMarker> markers = CacheMarkers(FContext.topology);
    if (PictureFormat(FFileName) == "png") {
        SaveSweepChartPng(FFileName, SweepKindOf(Result), SweepTitle(Result), SweepSeriesOf(Result),
                          markers);
        return;
    }
    TChart chart;
    chart.SetStyle(SweepPrintStyle());
    ShowSweep(chart, SweepKindOf(Result), SweepTitle(Result), SweepSeriesOf(Result), markers,
              false);
    SavePicture(chart.RenderToImage(QSize(960, 540), 2), FFileName);
}
