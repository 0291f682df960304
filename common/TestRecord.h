#pragma once
// The figures of the window's last test as plain numbers: what the result fields show,
// and what the command line, CSV and JSON files read, without parsing any text back.

#include <string>
#include <utility>
#include <vector>

struct TTestRecord {
    std::string Test; // "overhead", "latency", "latency-graph", "bandwidth"; empty before any
    bool Complete = false;
    // The chart's points, as label and value; the label is the bare number ("8", not " 8 ").
    std::vector<std::pair<std::string, double>> Points;
    // The result fields as named numbers, in the order of the fields:
    //   overhead:      seconds
    //   latency:       seconds, adjusted_seconds, overhead_seconds (the overhead subtracted)
    //   latency-graph: seconds, average, maximum, minimum (assignments per second)
    //   bandwidth:     seconds (copy time), average_mb_per_second (1,000,000 bytes a
    //                  second), maximum, minimum (bytes per second)
    std::vector<std::pair<std::string, double>> Summary;
};
