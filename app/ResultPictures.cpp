/*
 * Converts engine data into what the size charts draw: a result's series become named lists of
 * points, and the topology's data caches become labelled markers at their sizes. Both keep the
 * order of their source.
 */
#include "app/ResultPictures.h"

#include <utility>

std::vector<TSizePlotSeries> PlotSeriesOf(const vemra::model::Result& Result) {
    std::vector<TSizePlotSeries> series;
    for (const vemra::model::Series& s : Result.series) {
        TSizePlotSeries drawn;
        drawn.Name = vemra::model::SeriesLabel(s.key);
        drawn.Points = PlotPointsOf(s);
        series.push_back(std::move(drawn));
    }
    return series;
}

std::vector<TCacheMarker> CacheMarkers(const vemra::hierarchy::Topology& Topo) {
    std::vector<TCacheMarker> markers;
    for (const vemra::hierarchy::CacheInfo& cache : Topo.DataCaches())
        markers.push_back({cache.Label(), cache.bytes});
    return markers;
}
