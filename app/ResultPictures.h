#pragma once
// What each picture of an engine test is drawn from: the series, markers, maps and tables of
// a result, shared by the command line's --chart and the hierarchy window.

#include "hierarchy/Topology.h"
#include "model/Result.h"
#include "resultfile/Reporters.h"
#include "widgets/CoreMap.h"
#include "widgets/SummaryPicture.h"
#include "widgets/SweepChart.h"

#include <string>
#include <vector>

// The chart's series of a result: one per series of the result, named by its key, its
// points at their sizes.
std::vector<TSweepSeries> SweepSeriesOf(const vemra::model::Result& Result);

// The markers of the topology's data caches.
std::vector<TSweepMarker> CacheMarkers(const vemra::hierarchy::Topology& Topo);

// The maps of a core-to-core result, one per kind: "Core-to-core latency, handoff (one-way ns,
// best of 5)", the processors grouped as hwloc groups them.
std::vector<TCoreMapData> CoreMapsOf(const vemra::model::Result& Result);

// The maps of a numa result, latency then bandwidth: every node on both axes, rows the node
// of the processors, columns the node of the memory; the rows of nodes without processors
// empty.
std::vector<TCoreMapData> NumaMapsOf(const vemra::model::Result& Result);

// The picture of a summary result: the table's text, the short latency curve and the
// bandwidth columns over their blocks, titled with the run's processor and caches.
TSummaryPicture SummaryPictureOf(const vemra::model::Result& Result,
                                 const vemra::resultfile::RunContext& Context);

// What a chart of a sweep is titled and drawn as: "Load-to-use latency (random, 4k pages)".
TSweepKind SweepKindOf(const vemra::model::Result& Result);
std::string SweepTitle(const vemra::model::Result& Result);

// The title of a chart of latency under load: "Latency under load (chase 1G random, 4k pages)".
std::string LoadedTitle(const vemra::model::Result& Result);
