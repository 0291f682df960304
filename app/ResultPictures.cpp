#include "app/ResultPictures.h"

#include "hierarchy/CoreToCore.h"
#include "resultfile/SummaryTable.h"

std::vector<TSweepSeries> SweepSeriesOf(const vemra::model::Result& Result) {
    std::vector<TSweepSeries> series;
    for (const vemra::model::Series& s : Result.series) {
        TSweepSeries drawn;
        drawn.Name = vemra::model::SeriesLabel(s.key);
        drawn.Points = SweepPointsOf(s);
        series.push_back(std::move(drawn));
    }
    return series;
}

std::vector<TSweepMarker> CacheMarkers(const vemra::hierarchy::Topology& Topo) {
    std::vector<TSweepMarker> markers;
    for (const vemra::hierarchy::CacheInfo& cache : Topo.DataCaches())
        markers.push_back({cache.Label(), cache.bytes});
    return markers;
}

std::vector<TCoreMapData> CoreMapsOf(const vemra::model::Result& Result) {
    const auto repeats = Result.settings.find("repeats");
    const std::string best = repeats != Result.settings.end() && repeats->is_number_integer()
                                 ? ", best of " + std::to_string(repeats->get<int64_t>())
                                 : "";
    std::vector<TCoreMapData> maps;
    for (vemra::hierarchy::CoreMatrix& m : vemra::hierarchy::CoreMatrices(Result))
        maps.push_back({"Core-to-core latency, " + m.kind + " (one-way ns" + best + ")",
                        std::move(m.processors), std::move(m.ns), std::move(m.boundary),
                        std::move(m.level_names)});
    return maps;
}

TSummaryPicture SummaryPictureOf(const vemra::model::Result& Result,
                                 const vemra::resultfile::RunContext& Context) {
    TSummaryPicture picture;
    picture.Title = Context.processor + "; " + vemra::resultfile::CachesText(Context.topology);
    picture.Lines = vemra::resultfile::SummaryTableLines(Result);
    picture.Markers = CacheMarkers(Context.topology);
    for (const vemra::model::Series& s : Result.series) {
        TSweepSeries drawn;
        drawn.Name = vemra::model::SeriesLabel(s.key);
        drawn.Points = SweepPointsOf(s);
        if (s.key.kernel == "curve")
            picture.Latency.push_back(std::move(drawn));
        else if (s.key.kernel.rfind("latency", 0) != 0)
            picture.Bandwidth.push_back(std::move(drawn));
    }
    return picture;
}
