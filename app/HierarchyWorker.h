#pragma once
// Runs the hierarchy tests on a thread of their own, so that the window stays responsive.
// Everything it reports (progress, each point, each sweep's result, the end) reaches the
// receiver's thread through its event queue, in order. Stop ends the run between two timed
// runs; destruction stops it and waits for the thread.

#include "hierarchy/CancelToken.h"
#include "hierarchy/Progress.h"
#include "hierarchy/Runner.h"
#include "hierarchy/Topology.h"
#include "hierarchy/TscClock.h"
#include "model/Result.h"
#include "resultfile/ClockCheck.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// One test of a run: its name and how it measures, its settings already bound.
struct THierarchyStep {
    std::string Test;
    std::function<vemra::model::Result(const vemra::hierarchy::TscClock&,
                                       const vemra::hierarchy::CancelToken&,
                                       const vemra::hierarchy::GridReports&)>
        Run;
    // How long it will take, said before the run (vemra::hierarchy::EstimatedSeconds).
    double Seconds = 0;
};

// A run: its tests in order (a stop ends it between two timed runs of any of them).
struct THierarchyJob {
    std::vector<THierarchyStep> Steps;
    vemra::hierarchy::Topology Topology;
    // The counter's rate from an earlier run; 0: the run calibrates first (about a second).
    double CalibratedHz = 0;

    bool Measures(const std::string& Test) const {
        for (const THierarchyStep& step : Steps)
            if (step.Test == Test)
                return true;
        return false;
    }
};

// What the run tells its receiver; each is called on the receiver's thread.
struct THierarchyReports {
    // A sweep begins: its result with the settings as run, before its first point.
    std::function<void(const vemra::model::Result&)> OnBegin;
    std::function<void(const vemra::hierarchy::RunProgress& Progress)> OnProgress;
    std::function<void(const vemra::model::SeriesKey&, const vemra::model::Point&)> OnPoint;
    // A sweep has ended: its whole result, with the machine and the run's clock record.
    std::function<void(const vemra::model::Result&)> OnDone;
    // The end: the clock check of the whole run, the counter's calibrated rate, whether it
    // was stopped, and the error that ended it (empty when none).
    std::function<void(const vemra::resultfile::ClockRecord& Clock, double CalibratedHz,
                       bool Stopped, const std::string& Error)>
        OnFinished;
};

class THierarchyWorker {
public:
    // Receiver: the object whose thread gets the reports; none arrive once it is gone.
    explicit THierarchyWorker(QObject* Receiver);
    ~THierarchyWorker();
    THierarchyWorker(const THierarchyWorker&) = delete;
    THierarchyWorker& operator=(const THierarchyWorker&) = delete;

    // Starts a run; false when one is still under way.
    bool Start(const THierarchyJob& Job, THierarchyReports Reports);
    // Asks the run to end between two timed runs; the point under way is dropped.
    void Stop();
    // Stops the run and waits for its thread.
    void StopAndWait();
    // A run has been started and its end not yet reported.
    bool Running() const { return FRunning; }

private:
    void Run(THierarchyJob Job, std::shared_ptr<const THierarchyReports> Reports);
    void Post(std::function<void()> Call);

    QPointer<QObject> FReceiver;
    std::thread FThread;
    std::shared_ptr<vemra::hierarchy::CancelToken> FCancel;
    bool FRunning = false;
};
