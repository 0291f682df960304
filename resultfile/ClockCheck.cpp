/*
 * Measures how fast the processor's counter ran between two moments and sets that rate against a
 * calibrated one. A paired reading of counter and clock is kept at construction, and finishing
 * takes a second one, so the rate is the ticks between them over the seconds between them. Facts
 * about the counter are gathered separately and merged into the same record, where they can raise
 * warnings even if the run was too short to judge.
 */
#include "resultfile/ClockCheck.h"

#include "common/TextConversions.h"
#include "platform/CpuInfo.h"
#include "platform/CycleCounter.h"
#include "platform/LiveRegistry.h"
#include "platform/SystemFiles.h"
#include "resultfile/Text.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vemra::resultfile {

namespace {

constexpr const char* Untrusted = "the figures of this run are not to be trusted as they stand";

} // namespace

// Without a "flags" field the three booleans stay false, which Finish later reports as a counter
// that is not invariant. The stated rate stays 0, so the check against it is skipped.
CounterFacts CounterFactsFrom(std::string_view CpuInfo, std::string_view ClockSource) {
    CounterFacts facts;
    const auto fields = FirstProcessorFields(CpuInfo);
    if (auto flags = fields.find("flags"); flags != fields.end()) {
        std::istringstream words(flags->second);
        for (std::string flag; words >> flag;) {
            // Whole words are compared, and the or-assignment keeps a match once found while later
            // words go by.
            facts.constant_tsc |= flag == "constant_tsc";
            facts.nonstop_tsc |= flag == "nonstop_tsc";
            facts.hypervisor |= flag == "hypervisor";
        }
    }
    facts.clock_source = Trim(std::string(ClockSource));
    return facts;
}

CounterFacts ArchitectedTimerFacts(double StatedHz, std::string_view ClockSource) {
    CounterFacts facts;
    // Both flags are set by hand so that invariant() holds and Finish raises no warning about
    // power states.
    facts.constant_tsc = facts.nonstop_tsc = true;
    facts.clock_source = Trim(std::string(ClockSource));
    facts.counter = "CNTVCT_EL0";
    facts.stated_hz = StatedHz;
    return facts;
}

CounterFacts ReadCounterFacts() {
    const std::string source =
        platform::ReadSmallFile("/sys/devices/system/clocksource/clocksource0/current_clocksource");
#if defined(__aarch64__)
    return ArchitectedTimerFacts(static_cast<double>(platform::CounterStatedHz()), source);
#else
    return CounterFactsFrom(platform::ReadCpuInfo(), source);
#endif
}

ClockReading ReadCounterAndClock() {
    // The first read of the clock in a process may cost tens of microseconds (its data page
    // is touched for the first time), so take the narrowest of a few brackets.
    ClockReading best;
    // Starting at the largest value lets the first usable bracket win.
    best.width_ticks = INT64_MAX;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint64_t before = platform::ReadCounter();
        const int64_t ns = platform::RawClockNs();
        const uint64_t after = platform::ReadCounter();
        const auto width = int64_t(after - before);
        // A negative width means the second counter read was below the first, so that attempt is
        // dropped. Among equal widths the earliest stays.
        if (width >= 0 && width < best.width_ticks) {
            best.width_ticks = width;
            // With reads of 1000 and 1100 the middle is 1050, at most 50 ticks from the clock's
            // moment. Halving the difference avoids overflowing the sum of the two reads.
            best.ticks = int64_t(before + (after - before) / 2);
            best.ns = ns;
        }
    }
    // No attempt was usable: ticks and ns are still 0, and the width must not stay huge, since
    // Finish adds the two widths.
    if (best.width_ticks == INT64_MAX)
        best.width_ticks = 0;
    return best;
}

ClockCheck::ClockCheck() : ClockCheck(ReadCounterAndClock()) {}

ClockCheck::ClockCheck(const ClockReading& Start)
    : FStartTicks(Start.ticks), FStartNs(Start.ns), FStartWidth(Start.width_ticks) {}

ClockRecord ClockCheck::Finish(double CalibratedHz) const {
    // Taken in its own statement before the facts are gathered, so that the time spent reading
    // system files does not count as part of the run.
    const ClockReading end = ReadCounterAndClock();
    return Finish(CalibratedHz, end, ReadCounterFacts());
}

ClockRecord ClockCheck::Finish(double CalibratedHz, const ClockReading& End,
                               const CounterFacts& Facts) const {
    ClockRecord r;
    r.calibrated_hz = CalibratedHz;
    r.constant_tsc = Facts.constant_tsc;
    r.nonstop_tsc = Facts.nonstop_tsc;
    r.hypervisor = Facts.hypervisor;
    r.clock_source = Facts.clock_source;
    r.counter = Facts.counter;
    r.stated_hz = Facts.stated_hz;

    const double ticks = double(End.ticks - FStartTicks);
    r.run_seconds = double(End.ns - FStartNs) * 1e-9;
    // Guards the divisions below; otherwise the rate, uncertainty and difference keep their zeros.
    const bool measured = r.run_seconds > 0 && ticks > 0;
    if (measured) {
        r.run_hz = ticks / r.run_seconds;
        // Each end may be off by half its bracket. Widths of 100 and 140 ticks give 120 ticks,
        // which over 600,000,000 ticks is 0.2 ppm.
        r.uncertainty_ppm = double(FStartWidth + End.width_ticks) / 2 / ticks * 1e6;
    }
    // Zero, negative, infinite and NaN rates all count as no calibration. In the chain of notes
    // below, the first reason that applies is the one recorded.
    const bool calibrated = std::isfinite(CalibratedHz) && CalibratedHz > 0;
    if (measured && calibrated)
        r.difference_ppm = (CalibratedHz / r.run_hz - 1) * 1e6;

    if (!measured)
        r.note = "the counter or the clock did not advance during the run";
    else if (!calibrated)
        r.note = "no calibration in this run: the run rate is reported alone";
    else if (r.run_seconds < ClockMinimumRunSeconds)
        r.note = "the run lasted " + Fixed(r.run_seconds, 3) + " s, under the " +
                 Fixed(ClockMinimumRunSeconds, 1) +
                 " s needed to judge the difference: it is reported, not judged";
    else if (r.uncertainty_ppm > ClockMaximumUncertaintyPpm)
        r.note = "the readings at the run's ends are uncertain by " + Fixed(r.uncertainty_ppm, 1) +
                 " ppm: the difference is reported, not judged";
    else
        r.difference_judged = true;

    if (!r.invariant()) {
        std::string missing;
        for (const auto& [flag, present] :
             {std::pair{"constant_tsc", r.constant_tsc}, std::pair{"nonstop_tsc", r.nonstop_tsc}})
            if (!present)
                missing += std::string(missing.empty() ? "" : " and ") + flag;
        r.warnings.push_back("the time-stamp counter is not invariant (no " + missing +
                             "): its rate may change with the processor's power states, so " +
                             Untrusted);
    }
    // Needs no usable run, so a very short one can still warn here. Calibrated at 1.002 GHz
    // against a stated 1 GHz is 2000 ppm off, beyond the limit of 1000.
    if (calibrated && r.stated_hz > 0) {
        const double offStated = (CalibratedHz / r.stated_hz - 1) * 1e6;
        if (std::abs(offStated) > StatedRateWarningPpm)
            r.warnings.push_back("the counter (" + r.counter + ") was calibrated at " +
                                 Fixed(CalibratedHz / 1e6, 3) + " MHz, " +
                                 Fixed(std::abs(offStated), 0) + " ppm from the " +
                                 Fixed(r.stated_hz / 1e6, 3) +
                                 " MHz the processor states: " + Untrusted);
    }
    if (r.difference_judged && std::abs(r.difference_ppm) > ClockWarningPpm)
        r.warnings.push_back((r.counter == "TSC" ? std::string("the time-stamp counter")
                                                 : "the counter (" + r.counter + ")") +
                             " ran " + Fixed(std::abs(r.difference_ppm), 1) +
                             " ppm off its calibration during this run (more than " +
                             Fixed(ClockWarningPpm, 0) + " ppm): " + Untrusted);
    return r;
}

} // namespace vemra::resultfile
