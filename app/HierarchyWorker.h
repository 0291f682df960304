#pragma once
// Runs the hierarchy sweeps on a thread of their own, so that the window stays responsive.
// Everything it reports (progress, each point, each sweep's result, the end) reaches the
// receiver's thread through its event queue, in order. Stop ends the run after the point
// being measured; destruction stops it and waits for the thread.

#include "hierarchy/BandwidthSweep.h"
#include "hierarchy/LatencySweep.h"
#include "resultfile/ClockCheck.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <thread>

struct THierarchyJob {
    bool Latency = true;
    vemra::hierarchy::LatencySettings LatencySettings;
    bool Bandwidth = true;
    vemra::hierarchy::BandwidthSettings BandwidthSettings;
    vemra::hierarchy::Topology Topology;
};

// What the run tells its receiver; each is called on the receiver's thread.
struct THierarchyReports {
    // Phase is "latency" or "bandwidth"; Progress as the engine gives it.
    std::function<void(const std::string& Phase, const vemra::hierarchy::SweepProgress& Progress)>
        OnProgress;
    std::function<void(const vemra::hierarchy::LatencyPoint&)> OnLatencyPoint;
    std::function<void(const vemra::hierarchy::BandwidthPoint&)> OnBandwidthPoint;
    std::function<void(const vemra::hierarchy::LatencyResult&)> OnLatencyDone;
    std::function<void(const vemra::hierarchy::BandwidthResult&)> OnBandwidthDone;
    // The end: the clock check of the whole run, whether it was stopped, and the error
    // that ended it (empty when none).
    std::function<void(const vemra::resultfile::ClockRecord& Clock, bool Stopped,
                       const std::string& Error)>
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
    // Asks the run to end after the current point.
    void Stop();
    // Stops the run and waits for its thread.
    void StopAndWait();
    // A run has been started and its end not yet reported.
    bool Running() const { return FRunning; }

    // The calibrated rate of the time-stamp counter; measured by the first run (about a
    // second), or set here beforehand.
    static void SetCalibratedHz(double Hz);

private:
    void Run(THierarchyJob Job, std::shared_ptr<const THierarchyReports> Reports);
    void Post(std::function<void()> Call);

    QPointer<QObject> FReceiver;
    std::thread FThread;
    std::shared_ptr<vemra::hierarchy::CancelToken> FCancel;
    bool FRunning = false;
};
