/*
 * Builds each sweep's CSV as one string: a fixed header, a row per point in stored order, then a
 * closing comment line if the result is incomplete.
 */
#include "resultfile/SweepCsv.h"

#include <charconv>

namespace vemra::resultfile {

std::string PlainNumber(double Value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, Value);
    // The shortest form of a double takes at most 24 characters, so the buffer suffices; an error
    // would give empty text.
    return std::string(buffer, ec == std::errc() ? end : buffer);
}

namespace {
// The note goes in unescaped, so a line break inside it would start a line without "# ".
void EndIncomplete(std::string& Csv, bool Complete, std::string_view IncompleteNote) {
    if (!Complete)
        (Csv += "# ").append(IncompleteNote) += "\n";
}
} // namespace

std::string LatencyCsv(const hierarchy::LatencyResult& Result, std::string_view IncompleteNote) {
    std::string csv = "bytes,ns,ns_median,cv,tsc_ticks\n";
    for (const auto& p : Result.points)
        csv += std::to_string(p.bytes) + "," + PlainNumber(p.ns) + "," + PlainNumber(p.ns_median) +
               "," + PlainNumber(p.cv) + "," + PlainNumber(p.tsc_ticks) + "\n";
    EndIncomplete(csv, Result.complete, IncompleteNote);
    return csv;
}

std::string BandwidthCsv(const hierarchy::BandwidthResult& Result,
                         std::string_view IncompleteNote) {
    std::string csv = "kernel,threads,bytes,gb_s,gb_s_median,cv\n";
    // Fields are not quoted: a comma in a kernel's name would shift the columns after it.
    for (const auto& p : Result.points)
        csv += hierarchy::KernelName(p.kernel) + "," + std::to_string(p.threads) + "," +
               std::to_string(p.bytes) + "," + PlainNumber(p.gb_s) + "," +
               PlainNumber(p.gb_s_median) + "," + PlainNumber(p.cv) + "\n";
    EndIncomplete(csv, Result.complete, IncompleteNote);
    return csv;
}

} // namespace vemra::resultfile
