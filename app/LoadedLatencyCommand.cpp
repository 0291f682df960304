// Latency under load on the command line: the chase while the other processors stream, a
// point per delay, drawn as latency over bandwidth.

#include "app/ResultPictures.h"
#include "app/TestCommand.h"
#include "hierarchy/LoadedLatency.h"
#include "hierarchy/Sizes.h"
#include "model/SettingError.h"
#include "resultfile/LoadedTable.h"
#include "widgets/IncompleteMark.h"
#include "widgets/LoadedChart.h"
#include "widgets/SizePlot.h"
#include "widgets/TChart.h"

#include <CLI/CLI.hpp>
#include <QImage>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

// Describes the chase by size, pattern and pages, all read from the result's settings.
std::string LoadedTitle(const vemra::model::Result& Result) {
    const auto found = Result.settings.find("size_bytes");
    // The type is tested before the conversion because get would throw on text. A size that is
    // absent, or stored as anything but an unsigned number, becomes 0 and the title is still
    // built.
    const uint64_t size =
        found != Result.settings.end() && found->is_number_unsigned() ? found->get<uint64_t>() : 0;
    const std::string pages = rf::PagesObtained(Result);
    return "Latency under load (chase " + vemra::hierarchy::SizeName(size) + " " +
           vemra::model::SettingOr<std::string>(Result, "pattern", "") + ", " + pages +
           (vemra::model::SettingOr<std::string>(Result, "pages", "") == "4k" ? " pages" : "") +
           ")";
}

// PNG files and the other formats take separate paths, but both draw the same title and the curves
// from LoadedCurvesOf. The run context is not needed for this picture.
void SaveLoadedPicture(const vemra::model::Result& Result, const rf::RunContext&,
                       const std::string& FileName) {
    const std::string title = LoadedTitle(Result) + IncompleteMark(Result);
    if (PictureFormat(FileName) == "png") {
        SaveLoadedChartPng(FileName, title, LoadedCurvesOf(Result));
        return;
    }
    // The callback fills a chart supplied by SavePrintedChart. It captures title and Result by
    // reference, so it may only be used while this call lasts. The final false is the argument for
    // which the tab passes its dark setting.
    SavePrintedChart(
        [&](TChart& Chart) { ShowLoadedLatency(Chart, title, LoadedCurvesOf(Result), false); },
        FileName);
}

// Add ties each option to a field of FSettings, and the later calls read those fields. Text is
// parsed option by option, whereas Check sees the whole set together with the machine's topology.
class TLoadedOptions : public TTestOptions {
public:
    void Add(CLI::App& Verb) override {
        h::LoadedSettings& s = FSettings;
        AddMemoryNodeOption(Verb, s.memory_node);
        AddSizeOption(
            Verb, "--size", s.size_bytes,
            "the chase's block (default: 4 x the largest cache, 256M to 1G: main memory)");
        AddPagesOption(Verb, s.pages,
                       "the chase's pages: 4k, or 2m for transparent huge pages (default 4k)");
        AddOneKernelOption(Verb, s.kernel,
                           "the load: one of " + h::KernelNames() + " (default read)");
        // Takes either a number or the word all. The parsed value is stored first and meets the
        // topology only in Check, since the parser is not given the processors.
        AddParsedOption(
            Verb, "--threads", [&s](const std::string& T) { s.threads = h::ParseLoadThreads(T); },
            "load threads, each on a processor of its own (default all: every one but the "
            "chase's)",
            "N|all");
        // The length of the list sets the number of points: "0,50,200" asks for three. With 0 the
        // load does not pause between cache lines.
        AddParsedOption(
            Verb, "--delays", [&s](const std::string& T) { s.delays = h::ParseDelayList(T); },
            "ns after each cache line of the load, a point each (default "
            "0,5,10,20,50,100,200,500,1000,2000)",
            "L");
        AddRepeatsOption(Verb, s.repeats, "timed chase runs per point (default 5)");
    }
    void Check(const h::Topology& Topo) override { h::CheckLoadedSettings(FSettings, Topo); }
    TEstimate Estimate(const h::Topology& Topo) override {
        return {h::EstimatedSeconds(FSettings, Topo), ""};
    }
    vemra::model::Result Run(rf::RunSession& Session, const h::Topology& Topo) override {
        // A validation failure of the load arrays ends here, as the bandwidth sweep's does.
        return h::RunLoadedLatency(FSettings, Topo, Session.Clock(), Session.Cancel(),
                                   Session.reports);
    }

private:
    h::LoadedSettings FSettings;
};

// Registers the command during static initialization. The explanation passed here is the same text
// the window's tab shows as its tooltip, so a change to it appears in both places.
const RegisterTestCommand loadedLatencyCommand{
    {30, "loaded-latency",
     "latency under load: the chase's ns while the other processors stream, per delay",
     h::LoadedLatencyExplanation, [] { return std::make_unique<TLoadedOptions>(); },
     rf::PrintLoadedTable, SaveLoadedPicture}};

} // namespace
