#include "resultfile/RunSession.h"

#include "common/StopWatch.h"
#include "resultfile/ResultFile.h"

namespace vemra::resultfile {

double CalibrateCounter() {
    TStopWatch stopWatch;
    stopWatch.SetMode(tmCycleCounter);
    return static_cast<double>(stopWatch.GetClockSpeed(false));
}

// The clock check starts before the calibration, so that the run it judges includes it.
RunSession::RunSession(double CalibratedHz, std::shared_ptr<hierarchy::CancelToken> Cancel)
    : FHz(CalibratedHz > 0 ? CalibratedHz : CalibrateCounter()),
      FCancel(Cancel ? std::move(Cancel) : std::make_shared<hierarchy::CancelToken>()) {}

void RunSession::Complete(model::Result& Result, const nlohmann::json& Machine,
                          const ClockRecord& Clock) const {
    Result.machine = Machine;
    Result.clock = ClockJson(Clock);
    Result.clock_warnings = Clock.warnings;
    Result.disturbances = FDisturbances.Finish();
}

} // namespace vemra::resultfile
