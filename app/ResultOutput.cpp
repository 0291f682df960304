#include "app/ResultOutput.h"

#include "app/CommandSupport.h"
#include "resultfile/ResultFile.h"

#include <cmath>

void SaveResultJson(const nlohmann::json& Document, const std::string& FileName,
                    std::ostream& Out) {
    // Texts from the machine need not be UTF-8: such bytes are replaced, as in the files,
    // rather than failing after the measurement. A failed write to stdout is reported once,
    // when the command ends.
    if (FileName == "-")
        Out << Document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n"
            << std::flush;
    else
        vemra::resultfile::WriteResultJson(Document, FileName);
}

vemra::resultfile::ClockRecord FinishClockCheck(const vemra::resultfile::ClockCheck& Check,
                                                double CalibratedHz, std::ostream& Err) {
    vemra::resultfile::ClockRecord clock = Check.Finish(CalibratedHz);
    // The warnings are printed but stay in the returned record, so the caller still has them.
    for (const std::string& warning : clock.warnings)
        Err << "vemra-cli: warning: " << warning << "\n";
    return clock;
}

void PrintClockRecord(const vemra::resultfile::ClockRecord& Clock, std::ostream& Out) {
    // In the user's number style, as the caption above these lines.
    const auto yesNo = [](bool Value) { return Value ? "yes" : "no"; };
    Out << "Clock calibrated: " << LocaleNumber(std::round(Clock.calibrated_hz)) << " Hz\n"
        << "Clock over the run: " << LocaleNumber(std::round(Clock.run_hz)) << " Hz in "
        << LocaleNumber(std::round(Clock.run_seconds * 1000) / 1000) << " s, difference "
        << LocaleNumber(std::round(Clock.difference_ppm * 10) / 10) << " ppm"
        << (Clock.difference_judged || Clock.note.empty() ? ""
                                                          : " (not judged: " + Clock.note + ")")
        << "\n"
        << "Counter: " << Clock.counter
        << (Clock.stated_hz > 0 ? ", stated rate " + LocaleNumber(Clock.stated_hz) + " Hz"
                                : std::string(", rate found by calibration"))
        << "\n"
        << "Counter invariant: " << yesNo(Clock.invariant()) << " (constant_tsc "
        << yesNo(Clock.constant_tsc) << ", nonstop_tsc " << yesNo(Clock.nonstop_tsc) << ")\n"
        << "Clock source: " << (Clock.clock_source.empty() ? "unknown" : Clock.clock_source) << "\n"
        << "Hypervisor: " << yesNo(Clock.hypervisor) << "\n";
}
