#pragma once
// Comparing two results of the same test, point by point: the change of each point in per
// cent, marked where it is larger than the noise, and the geometric mean of the ratios.

#include "resultfile/ResultReader.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace vemra::resultfile {

// Changes below this are never marked: runs on a desktop differ by about that much from one
// start of the program to the next, whatever the spread of the repeats inside one run.
constexpr double CompareNoiseFloorPercent = 1;
// The noise where a file does not carry the repeats' spread.
constexpr double CompareFixedNoisePercent = 3;

struct CompareRow {
    std::string key;   // what the comparison's JSON names the point by: "4096", "copy/2/16384"
    std::string label; // what a person reads: "4K", "copy 2 threads 16K"
    double base = 0;
    double now = 0;            // the new file's value
    double change_percent = 0; // (now / base - 1) x 100
    double noise_percent = 0;  // the change the spread rule counts as real
    // Where both files carry enough samples: the rank test's two-sided p-value, which then
    // decides the mark; -1 where the spread rule decided.
    double p_value = -1;
    std::string mark; // "better", "worse" or empty when within the noise
};

// The geometric mean of now / base over the rows of one kind of figure.
struct GeometricMean {
    std::string figures; // "latency", "bandwidth"; "all" in a test of one kind of figure
    bool higher_is_better = true;
    size_t points = 0;
    double ratio = 1;
};

struct Comparison {
    std::string test;
    std::string unit;
    std::string key_name;
    bool higher_is_better = true;
    // For tests of times and rates together: which way is better in each; empty otherwise.
    std::string mixed_direction;
    std::vector<CompareRow> rows; // the common points, in the base file's order
    size_t only_in_base = 0;
    size_t only_in_new = 0;
    double geometric_mean_ratio = 1; // of now / base over all rows, whichever way is better
    // One per kind of figure of the rows: a test of times and rates gets one for each, so that
    // a slower latency and a faster bandwidth do not cancel out; times first.
    std::vector<GeometricMean> geometric_means;
    std::vector<std::string> notes; // settings that differ, incomplete runs, clock warnings
    // How the marks were decided: the rank test, the spread rule, or both (per row).
    std::string method;
};

// Throws ResultReadError (one line) for different tests or no point in common. Points match
// by their series key and size, or by their label; a change is marked by a rank test of the
// two runs' samples where both carry enough of them, else by the spread rule (NoisePercent).
Comparison Compare(const model::Result& Base, const model::Result& New);

// The noise of one point: 2 x the combined CV where both files carry it, else the fixed 3 %;
// never below the floor.
double NoisePercent(const model::Point& Base, const model::Point& New);

void PrintComparison(const Comparison& C, const std::string& BaseName, const std::string& NewName,
                     std::ostream& Out);
nlohmann::json ComparisonJson(const Comparison& C, const std::string& BaseName,
                              const model::Result& Base, const std::string& NewName,
                              const model::Result& New);

} // namespace vemra::resultfile
