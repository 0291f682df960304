/*
 * Gathers the parts of a summary's picture: title, table text, cache markers and two groups of
 * series. It adds no mark for a stopped run; callers that want one append it to the title.
 */
#include "app/SummaryResultPicture.h"

#include "app/ResultPictures.h"
#include "resultfile/SummaryTable.h"

#include <utility>

TSummaryPicture SummaryPictureOf(const vemra::model::Result& Result,
                                 const vemra::resultfile::RunContext& Context) {
    TSummaryPicture picture;
    picture.Title = Context.processor + "; " + vemra::resultfile::CachesText(Context.topology);
    picture.Lines = vemra::resultfile::SummaryTableLines(Result);
    picture.Markers = CacheMarkers(Context.topology);
    for (const vemra::model::Series& s : Result.series) {
        TSizePlotSeries drawn;
        drawn.Name = vemra::model::SeriesLabel(s.key);
        drawn.Points = PlotPointsOf(s);
        // The variant sorts the series: "curve" is the latency curve, a name that starts with
        // "latency" is left out of both charts, and the rest, for example "read", are bandwidth.
        if (s.key.variant == "curve")
            picture.Latency.push_back(std::move(drawn));
        else if (s.key.variant.rfind("latency", 0) != 0)
            picture.Bandwidth.push_back(std::move(drawn));
    }
    return picture;
}
