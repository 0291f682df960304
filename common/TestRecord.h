#pragma once
// The figures of the window's last test as plain numbers: what the result fields show,
// and what the command line, CSV and JSON files read, without parsing any text back.

#include <string>
#include <utility>
#include <vector>

struct TTestRecord {
    std::string Test; // "overhead", "latency", "latency-graph", "bandwidth"; empty before any
    bool Complete = false;
    // The chart's points, as label and value.
    std::vector<std::pair<std::string, double>> Points;
    // The result fields as named numbers ("seconds", "adjusted_seconds", "average", ...).
    std::vector<std::pair<std::string, double>> Summary;
};
