/*
 * Turns measured results into the data that the charts, maps and summary picture are drawn from,
 * without drawing or measuring anything. Each function reads a constant result and returns new
 * values, so the calls share no state and need no order. The summary picture joins the table's
 * text, the cache markers and the result's series, which it sorts by kernel. The title functions
 * build their text from the result's settings.
 */
#include "app/ResultPictures.h"

#include "hierarchy/CoreToCore.h"
#include "hierarchy/Sizes.h"
#include "resultfile/CoreToCoreAnalysis.h"
#include "resultfile/NumaTable.h"
#include "resultfile/SummaryTable.h"

#include <algorithm>
#include <limits>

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
    // The number is read only when the setting exists and is an integer; otherwise the title ends
    // in "(one-way ns)" without a count.
    const std::string best = repeats != Result.settings.end() && repeats->is_number_integer()
                                 ? ", best of " + std::to_string(repeats->get<int64_t>())
                                 : "";
    std::vector<TCoreMapData> maps;
    // The loop variable is not const so that the vectors can be moved out of each matrix instead
    // of copied.
    for (vemra::resultfile::CoreMatrix& m : vemra::resultfile::CoreMatrices(Result))
        maps.push_back({"Core-to-core latency, " + m.kind + " (one-way ns" + best + ")",
                        std::move(m.processors), std::move(m.ns), std::move(m.boundary),
                        std::move(m.level_names)});
    return maps;
}

std::vector<TCoreMapData> NumaMapsOf(const vemra::model::Result& Result) {
    std::vector<TCoreMapData> maps;
    for (const vemra::resultfile::NumaMatrix& m : vemra::resultfile::NumaMatrices(Result)) {
        TCoreMapData map;
        map.Title = "NUMA " + m.kind + ", " + m.unit +
                    " (rows: processors' node, columns: " + "memory's node)";
        map.Unit = m.unit;
        // The map is square although the matrix need not be: its axis is the union of both node
        // lists. With from {0} and to {0, 2} it becomes {0, 2}, so n is 2 and Ns holds four
        // values.
        map.Processors = m.to;
        for (const unsigned from : m.from)
            if (std::find(map.Processors.begin(), map.Processors.end(), from) ==
                map.Processors.end())
                map.Processors.push_back(from);
        // Sorting has to come before indexOf is used, because a node's position in this list is
        // its row and column.
        std::sort(map.Processors.begin(), map.Processors.end());
        const size_t n = map.Processors.size();
        // NaN marks the pairs that were not measured. In the example above (0,0) fills index 0 and
        // (0,2) fills index 1, while the row of node 2, indexes 2 and 3, stays NaN.
        map.Ns.assign(n * n, std::numeric_limits<double>::quiet_NaN());
        // The search cannot miss, since every node of from and to was put in the list; a miss
        // would give n and point outside the row.
        const auto indexOf = [&](unsigned Node) {
            return static_cast<size_t>(
                std::find(map.Processors.begin(), map.Processors.end(), Node) -
                map.Processors.begin());
        };
        for (size_t i = 0; i < m.from.size(); ++i)
            for (size_t j = 0; j < m.to.size(); ++j)
                map.Ns[indexOf(m.from[i]) * n + indexOf(m.to[j])] = m.At(i, j);
        maps.push_back(std::move(map));
    }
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
        // The kernel named "curve" is the latency curve. Other kernels whose names begin with
        // "latency" go into neither chart, and what remains is bandwidth.
        if (s.key.kernel == "curve")
            picture.Latency.push_back(std::move(drawn));
        else if (s.key.kernel.rfind("latency", 0) != 0)
            picture.Bandwidth.push_back(std::move(drawn));
    }
    return picture;
}

namespace {

std::string SettingText(const vemra::model::Result& Result, const char* Name) {
    return vemra::model::SettingOr<std::string>(Result, Name, "");
}

} // namespace

TSweepKind SweepKindOf(const vemra::model::Result& Result) {
    // Any test other than "latency-sweep" counts as bandwidth, so a new kind of latency result
    // would need its own case here.
    return Result.test == "latency-sweep" ? TSweepKind::Latency : TSweepKind::Bandwidth;
}

std::string SweepTitle(const vemra::model::Result& Result) {
    if (SweepKindOf(Result) == TSweepKind::Bandwidth)
        return "Bandwidth (" + SettingText(Result, "vector_width") + ")";
    const std::string pages = vemra::resultfile::PagesObtained(Result);
    // The page text comes from PagesObtained, but the word " pages" depends on the setting being
    // exactly "4k"; for other settings that text stands alone.
    return "Load-to-use latency (" + SettingText(Result, "pattern") + ", " + pages +
           (SettingText(Result, "pages") == "4k" ? " pages" : "") + ")";
}

std::string LoadedTitle(const vemra::model::Result& Result) {
    const auto found = Result.settings.find("size_bytes");
    // A size that is missing or not stored as an unsigned number counts as 0, so the title can
    // still be made and get cannot throw.
    const uint64_t size =
        found != Result.settings.end() && found->is_number_unsigned() ? found->get<uint64_t>() : 0;
    const std::string pages = vemra::resultfile::PagesObtained(Result);
    return "Latency under load (chase " + vemra::hierarchy::SizeName(size) + " " +
           SettingText(Result, "pattern") + ", " + pages +
           (SettingText(Result, "pages") == "4k" ? " pages" : "") + ")";
}
