#include "app/ResultPictures.h"

#include <utility>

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
