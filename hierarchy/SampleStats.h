#pragma once
// Best, median and spread of the figures of repeated timed runs.

#include <vector>

namespace vemra::hierarchy {

struct SampleStats {
    double best = 0; // minimum for times, maximum for rates: see Summarize
    double median = 0;
    double cv = 0; // sample standard deviation over mean; 0 for one value
};
enum class Better { Lower, Higher };
SampleStats Summarize(std::vector<double> Values, Better Which);

} // namespace vemra::hierarchy
