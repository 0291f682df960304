#pragma once
// One run of the engine's tests, the same from the command line and from the window: it
// owns the calibrated clock, the way to stop, the progress and point reports, and the clock
// check over the whole run, and it fills in what every result carries.

#include "hierarchy/CancelToken.h"
#include "hierarchy/Runner.h"
#include "hierarchy/Topology.h"
#include "hierarchy/TscClock.h"
#include "model/Result.h"
#include "resultfile/ClockCheck.h"
#include "resultfile/Disturbances.h"

#include <memory>

namespace vemra::resultfile {

// How long the command line's calibration lasts; a window's calibrates for a second.
constexpr int RunCalibrationMs = 400;
// The counter's rate, measured with the calibrated stopwatch over RunCalibrationMs.
double CalibrateCounter();

class RunSession {
public:
    // CalibratedHz: a rate measured before (a window calibrates once); 0 calibrates now.
    // Cancel: a token another thread holds (a Stop button); none: the session's own.
    explicit RunSession(double CalibratedHz = 0,
                        std::shared_ptr<hierarchy::CancelToken> Cancel = nullptr);

    double CalibratedHz() const { return FHz; }
    hierarchy::TscClock Clock() const { return {FHz}; }
    // Set from any thread (a signal handler, a Stop button): the run ends between two timed
    // runs of a point, the point under way is dropped.
    hierarchy::CancelToken& Cancel() { return *FCancel; }
    const hierarchy::CancelToken& Cancel() const { return *FCancel; }
    // Where the tests report progress and points; set before running.
    hierarchy::GridReports reports;

    // Ends the run: the clock check of everything since the session began.
    ClockRecord Finish() const { return FCheck.Finish(FHz); }
    // Something else that may spoil the run, said in its file ("2 ranks measured at once").
    void AddDisturbance(std::string Note) { FDisturbances.Add(std::move(Note)); }
    // What every result carries besides its points: the machine, the clock record and what
    // may have disturbed the run.
    void Complete(model::Result& Result, const nlohmann::json& Machine,
                  const ClockRecord& Clock) const;

private:
    ClockCheck FCheck;
    DisturbanceCheck FDisturbances;
    double FHz;
    std::shared_ptr<hierarchy::CancelToken> FCancel;
};

} // namespace vemra::resultfile
