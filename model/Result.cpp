/*
 * Finds or adds a result's series by key, words their labels, and judges which points are in
 * doubt. Lookups are linear and compare the whole key, so series stay in the order they were
 * added. Doubt weighs a point's best, median and CV, and AnyPointInDoubt stops at the first point
 * that fails.
 */
#include "model/Result.h"

#include <algorithm>
#include <cmath>

namespace vemra::model {

std::string ThreadsText(unsigned Threads) {
    return std::to_string(Threads) + (Threads == 1 ? " thread" : " threads");
}

std::string SeriesLabel(const SeriesKey& Key) {
    std::string label;
    const auto add = [&label](const std::string& Part) {
        if (!Part.empty())
            label += (label.empty() ? "" : " ") + Part;
    };
    add(Key.variant);
    if (Key.threads != 0)
        add(ThreadsText(Key.threads));
    add(Key.pattern);
    // 0 is a real starting point, so only negative values are left out.
    if (Key.from >= 0)
        add("from " + std::to_string(Key.from));
    return label.empty() ? Key.test : label;
}

double Point::Extra(const std::string& Name, double Default) const {
    for (const auto& [name, value] : extra)
        if (name == Name)
            return value;
    return Default;
}

std::string Point::Doubt() const {
    if (!has_cv || SpreadUnknown() || !(median > 0))
        return "";
    // Split is tested before spread and wins when both hold: a median of 100 with a best of 70
    // differs by 30, over the limit of 25.
    if (samples.size() >= MinSamplesForSpread && std::abs(best - median) > SplitFromMedian * median)
        return "split";
    return cv > DoubtfulCv ? "spread" : "";
}

nlohmann::json CvJson(const Point& P) {
    return P.CvKnown() ? nlohmann::json(P.cv) : nlohmann::json(nullptr);
}

bool AnyPointInDoubt(const Result& R) {
    for (const Series& series : R.series)
        for (const Point& p : series.points)
            if (p.InDoubt())
                return true;
    return false;
}

Series& Result::SeriesOf(const SeriesKey& Key) {
    for (Series& s : series)
        if (s.key == Key)
            return s;
    // Growing the vector can move its elements, so references from earlier SeriesOf calls may
    // dangle after this.
    series.push_back({Key, {}});
    return series.back();
}

const Series* Result::FindSeries(const SeriesKey& Key) const {
    const auto found = std::find_if(series.begin(), series.end(),
                                    [&Key](const Series& S) { return S.key == Key; });
    return found == series.end() ? nullptr : &*found;
}

size_t Result::PointCount() const {
    size_t count = 0;
    for (const Series& s : series)
        count += s.points.size();
    return count;
}

} // namespace vemra::model
