#include "resultfile/RunSession.h"

#include "common/StopWatch.h"
#include "platform/CycleCounter.h"
#include "platform/SystemFiles.h"
#include "resultfile/ResultFile.h"

#include <chrono>
#include <future>
#include <thread>

namespace vemra::resultfile {

double CalibrateCounter() {
    TStopWatch stopWatch;
    // 0.4 s: the ends of the window cost about a microsecond of counter ticks that the clock
    // does not see, 1 ppm of a one-second window, 2-3 ppm of this one (perf_calibration
    // --calibration-ms), within the 5 ppm asked of every calibration; a quarter second gave
    // 4-5.3. The clock check measures the rate again over the whole run.
    stopWatch.SetCalibrationTime(RunCalibrationMs);
    stopWatch.SetMode(tmCycleCounter);
    return static_cast<double>(stopWatch.GetClockSpeed(false));
}

namespace {

// The calibration takes a while; a stop asked for meanwhile must not wait for it. The
// calibration then goes on alone and is dropped, and the rate is the one the counter and the
// monotonic clock show since the start: rough, but nothing is timed with it, as the run
// measures nothing once stopped.
double CalibrateUnlessStopped(const hierarchy::CancelToken& Cancel) {
    const int64_t startNs = platform::RawClockNs();
    const uint64_t startTicks = platform::ReadCounter();
    auto calibrated = std::make_shared<std::promise<double>>();
    std::future<double> rate = calibrated->get_future();
    std::thread([calibrated] {
        try {
            calibrated->set_value(CalibrateCounter());
        } catch (...) {
            calibrated->set_exception(std::current_exception());
        }
    }).detach();
    while (rate.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        if (Cancel.Cancelled()) {
            const double seconds = static_cast<double>(platform::RawClockNs() - startNs) * 1e-9;
            return static_cast<double>(platform::ReadCounter() - startTicks) / seconds;
        }
    return rate.get();
}

} // namespace

// The clock check starts before the calibration, so that the run it judges includes it.
RunSession::RunSession(double CalibratedHz, std::shared_ptr<hierarchy::CancelToken> Cancel)
    : FCancel(Cancel ? std::move(Cancel) : std::make_shared<hierarchy::CancelToken>()) {
    FHz = CalibratedHz > 0 ? CalibratedHz : CalibrateUnlessStopped(*FCancel);
}

void RunSession::Complete(model::Result& Result, const nlohmann::json& Machine,
                          const ClockRecord& Clock) const {
    Result.machine = Machine;
    Result.clock = ClockJson(Clock);
    Result.clock_warnings = Clock.warnings;
    Result.disturbances = FDisturbances.Finish();
}

} // namespace vemra::resultfile
