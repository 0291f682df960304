/*
 * Reduces a point's repeated figures to best, median and relative spread.
 */
#include "hierarchy/SampleStats.h"

#include <algorithm>
#include <cmath>

namespace vemra::hierarchy {

// Values is a copy, so sorting leaves the caller's samples in the order they were run.
SampleStats Summarize(std::vector<double> Values, Better Which) {
    SampleStats summary;
    if (Values.empty())
        return summary;
    std::sort(Values.begin(), Values.end());
    const size_t n = Values.size();
    summary.best = Which == Better::Lower ? Values.front() : Values.back();
    summary.median = n % 2 ? Values[n / 2] : 0.5 * (Values[n / 2 - 1] + Values[n / 2]);
    double sum = 0;
    for (double v : Values)
        sum += v;
    const double mean = sum / static_cast<double>(n);
    // One value or a zero mean leaves cv at its default. For 9, 10 and 11 it is 1 / 10 = 0.1.
    if (n > 1 && mean != 0) {
        double squares = 0;
        for (double v : Values)
            squares += (v - mean) * (v - mean);
        // Sample standard deviation: the repeats are a sample of what the machine does.
        summary.cv = std::sqrt(squares / static_cast<double>(n - 1)) / std::fabs(mean);
    }
    return summary;
}

} // namespace vemra::hierarchy
