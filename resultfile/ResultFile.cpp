#include "resultfile/ResultFile.h"

#include "common/Errors.h"
#include "common/SafeFileWriter.h"
#include "common/Version.h"

#include <cerrno>
#include <cstdio>

namespace vemra::resultfile {

using nlohmann::json;

const char* VemraVersion() {
    return VEMRA_VERSION_STRING;
}

std::string Iso8601(std::time_t When) {
    std::tm local{};
    localtime_r(&When, &local);
    char text[40];
    if (strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return {};
    // strftime writes the offset as +hhmm; ISO 8601's extended form has +hh:mm.
    std::string result = text;
    result.insert(result.size() - 2, ":");
    return result;
}

json ClockJson(const ClockRecord& Clock) {
    return {
        {"calibrated_hz", Clock.calibrated_hz},
        {"run_hz", Clock.run_hz},
        {"run_seconds", Clock.run_seconds},
        {"difference_ppm", Clock.difference_ppm},
        {"uncertainty_ppm", Clock.uncertainty_ppm},
        {"difference_judged", Clock.difference_judged},
        {"note", Clock.note},
        {"constant_tsc", Clock.constant_tsc},
        {"nonstop_tsc", Clock.nonstop_tsc},
        {"invariant", Clock.invariant()},
        {"clock_source", Clock.clock_source},
        {"hypervisor", Clock.hypervisor},
        {"warnings", Clock.warnings},
    };
}

json ResultDocument(const std::string& Test, bool Complete, json Settings, json Machine,
                    const ClockRecord& Clock, json Points, json Summary) {
    // Absent parts are written as empty objects and lists, so every document has every field
    // with its type.
    const auto orEmpty = [](json Value, json Empty) { return Value.is_null() ? Empty : Value; };
    return {
        {"format", ResultFormat},
        {"format_version", ResultFormatVersion},
        {"vemra_version", VemraVersion()},
        {"created", Iso8601(std::time(nullptr))},
        {"test", Test},
        {"complete", Complete},
        {"settings", orEmpty(std::move(Settings), json::object())},
        {"machine", orEmpty(std::move(Machine), json::object())},
        {"clock", ClockJson(Clock)},
        {"points", orEmpty(std::move(Points), json::array())},
        {"summary", orEmpty(std::move(Summary), json::object())},
    };
}

json LatencySettingsJson(const hierarchy::LatencyResult& Result) {
    const hierarchy::LatencySettings& s = Result.settings;
    return {
        {"max_bytes", s.max_bytes},
        {"min_bytes", s.min_bytes},
        {"pages", hierarchy::PageModeName(s.pages)},
        {"pattern", hierarchy::ChasePatternName(s.pattern)},
        {"repeats", s.repeats},
        {"huge_page_bytes_obtained", Result.huge_page_bytes_obtained},
        {"block_bytes", Result.block_bytes},
        {"line_bytes", s.line_bytes},
        {"points_per_octave", s.points_per_octave},
        {"min_run_seconds", s.min_run_seconds},
        {"figures", "ns: best of the repeats, nanoseconds per dependent load; ns_median: their "
                    "median; cv: their standard deviation over their mean; tsc_ticks: the best "
                    "in time-stamp counter ticks per load"},
    };
}

json LatencyPointsJson(const hierarchy::LatencyResult& Result) {
    json points = json::array();
    for (const hierarchy::LatencyPoint& p : Result.points)
        points.push_back({{"bytes", p.bytes},
                          {"ns", p.ns},
                          {"ns_median", p.ns_median},
                          {"cv", p.cv},
                          {"tsc_ticks", p.tsc_ticks}});
    return points;
}

json BandwidthSettingsJson(const hierarchy::BandwidthResult& Result) {
    const hierarchy::BandwidthSettings& s = Result.settings;
    json kernels = json::array();
    json counted = json::object();
    for (hierarchy::Kernel k : s.kernels) {
        kernels.push_back(hierarchy::KernelName(k));
        counted[hierarchy::KernelName(k)] = hierarchy::KernelCountedArrays(k);
    }
    return {
        {"kernels", kernels},
        {"threads", s.threads},
        {"size_bytes", s.size_bytes},
        {"min_bytes", s.min_bytes},
        {"max_bytes", s.max_bytes},
        {"points_per_octave", s.points_per_octave},
        {"repeats", s.repeats},
        {"warmup_repeats_dropped", 1},
        {"bytes_counted", "as STREAM counts them: every element of each array a kernel reads or "
                          "writes, once (read 1 array, write 1, copy 2, triad 3); write-allocate "
                          "traffic is not counted"},
        {"arrays_counted", counted},
        {"write_allocate_counted", false},
        {"threads_pinned", Result.pinned},
        {"vector_width", Result.vector_width},
        {"figures", "gb_s: best of the repeats, 10^9 bytes per second; gb_s_median: their "
                    "median; cv: their standard deviation over their mean"},
    };
}

json BandwidthPointsJson(const hierarchy::BandwidthResult& Result) {
    json points = json::array();
    for (const hierarchy::BandwidthPoint& p : Result.points)
        points.push_back({{"kernel", hierarchy::KernelName(p.kernel)},
                          {"threads", p.threads},
                          {"bytes", p.bytes},
                          {"gb_s", p.gb_s},
                          {"gb_s_median", p.gb_s_median},
                          {"cv", p.cv}});
    return points;
}

void WriteResultJson(const json& Document, const std::string& FileName) {
    // Texts from the machine need not be UTF-8; such bytes are replaced rather than refused.
    const std::string text = Document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    if (FileName != "-") {
        WriteWholeFile(FileName, text);
        return;
    }
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw EWriteError("Cannot write to standard output. " +
                          SystemErrorText(errno ? errno : EIO));
}

} // namespace vemra::resultfile
