#pragma once
// The chart of an engine test as a picture file: the reporter the command line adds for
// --chart. The series are drawn as the hierarchy window draws them.

#include "resultfile/Reporters.h"
#include "widgets/CoreMap.h"
#include "widgets/LoadedChart.h"
#include "widgets/SummaryPicture.h"
#include "widgets/SweepChart.h"

#include <string>
#include <vector>

class TChartReporter : public vemra::resultfile::Reporter {
public:
    explicit TChartReporter(std::string FileName) : FFileName(std::move(FileName)) {}
    void End(const vemra::model::Result& Result) override;

private:
    std::string FFileName;
};

// The chart's series of a result: one per series of the result, named by its key, its
// points at their sizes.
std::vector<TSweepSeries> SweepSeriesOf(const vemra::model::Result& Result);
// The markers of the topology's data caches.
std::vector<TSweepMarker> CacheMarkers(const vemra::hierarchy::Topology& Topo);
// What a chart of Result is titled and drawn as: "Load-to-use latency (random, 4k pages)".
TSweepKind SweepKindOf(const vemra::model::Result& Result);
std::string SweepTitle(const vemra::model::Result& Result);

// The title of a loaded-latency chart: "Latency under load (chase 1G random, 4k pages)".
std::string LoadedTitle(const vemra::model::Result& Result);

// The maps of a core-to-core result, one per kind: "Core-to-core latency, handoff (one-way ns,
// best of 5)", the processors grouped as hwloc groups them.
std::vector<TCoreMapData> CoreMapsOf(const vemra::model::Result& Result);
// The picture of a summary result: the table's text, the short latency curve and the
// bandwidth columns over their blocks, titled with the run's processor and caches.
TSummaryPicture SummaryPictureOf(const vemra::model::Result& Result,
                                 const vemra::resultfile::RunContext& Context);
