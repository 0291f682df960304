#pragma once
// Reads a kept result back: a vemra-result JSON document, or the text report that the
// window's "Save Data" writes. Anything else is refused with one line saying why; nothing
// in the input can crash the reader or keep it busy for long.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vemra::resultfile {

// A refused input. what() is one line: the file's name (when read from a file) and the reason.
struct ResultReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ResultPoint {
    std::string key;   // what matches the same point in another file: "4096", "copy/2/16384", "8"
    std::string label; // what a person reads: "4K", "copy 2 threads 16K", "8"
    double value = 0;  // > 0
    std::optional<double> cv; // of the repeats, when the file carries it
};

struct ResultData {
    std::string test;             // "latency-sweep", "bandwidth-sweep", "latency-graph", ...
    std::string kind;             // "json" or "report"
    bool higher_is_better = true; // rates: higher; times: lower
    std::string unit;             // of the values: "ns", "GB/s", "assignments/s", "B/s", "s"
    std::string key_name;         // what the keys are: "size", "label", "iteration", ...
    bool complete = true;
    std::string created;       // as the file gives it; may be empty
    std::string vemra_version; // JSON only
    // Scalar settings as text ("pattern" -> "random"), in the file's order.
    std::vector<std::pair<std::string, std::string>> settings;
    std::vector<std::string> clock_warnings; // the run's own clock warnings, JSON only
    std::vector<ResultPoint> points;         // in the file's order, keys unique
};

// Files larger than this are refused without being read.
constexpr uint64_t MaxResultFileBytes = 64ull << 20;

// Reads the file; throws ResultReadError ("<path>: <reason>").
ResultData ReadResultFile(const std::string& Path);
// Decides by the text itself whether it is JSON or a report; throws ResultReadError(reason).
ResultData ParseResultText(std::string_view Text);
ResultData ParseResultJson(std::string_view Text);
ResultData ParseReport(std::string_view Text);

} // namespace vemra::resultfile
