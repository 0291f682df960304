#include "app/HierarchyWorker.h"

#include "common/StopWatch.h"

#include <QMetaObject>

#include <atomic>
#include <exception>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

namespace {

std::atomic<double> CalibratedHzCache{0};

double CalibratedHz() {
    double hz = CalibratedHzCache.load();
    if (hz > 0)
        return hz;
    TStopWatch stopWatch;
    stopWatch.SetMode(tmCycleCounter);
    hz = static_cast<double>(stopWatch.GetClockSpeed(false));
    CalibratedHzCache.store(hz);
    return hz;
}

} // namespace

void THierarchyWorker::SetCalibratedHz(double Hz) {
    CalibratedHzCache.store(Hz);
}

THierarchyWorker::THierarchyWorker(QObject* Receiver) : FReceiver(Receiver) {}

THierarchyWorker::~THierarchyWorker() {
    StopAndWait();
}

bool THierarchyWorker::Start(const THierarchyJob& Job, THierarchyReports Reports) {
    if (FRunning)
        return false;
    if (FThread.joinable())
        FThread.join();
    FCancel = std::make_shared<h::CancelToken>();
    FRunning = true;
    // The end of the run clears the flag on the receiver's thread, before it is reported.
    auto reports = std::make_shared<THierarchyReports>(std::move(Reports));
    auto finished = reports->OnFinished;
    reports->OnFinished = [this, finished](const rf::ClockRecord& Clock, bool Stopped,
                                           const std::string& Error) {
        FRunning = false;
        if (finished)
            finished(Clock, Stopped, Error);
    };
    FThread = std::thread(&THierarchyWorker::Run, this, Job, std::move(reports));
    return true;
}

void THierarchyWorker::Stop() {
    if (FCancel)
        FCancel->Cancel();
}

void THierarchyWorker::StopAndWait() {
    Stop();
    if (FThread.joinable())
        FThread.join();
    FRunning = false;
}

void THierarchyWorker::Post(std::function<void()> Call) {
    // Queued to the receiver's thread; Qt drops it if the receiver is deleted first.
    if (QObject* receiver = FReceiver.data())
        QMetaObject::invokeMethod(receiver, std::move(Call), Qt::QueuedConnection);
}

void THierarchyWorker::Run(THierarchyJob Job, std::shared_ptr<const THierarchyReports> Reports) {
    const std::shared_ptr<h::CancelToken> cancel = FCancel;
    std::string error;
    rf::ClockRecord clock;
    double hz = 0;
    try {
        const rf::ClockCheck check;
        hz = CalibratedHz();
        const h::TscClock tsc{hz};
        if (Job.Latency && !cancel->Cancelled()) {
            const h::LatencyResult result = h::RunLatencySweep(
                Job.LatencySettings, Job.Topology, tsc, *cancel,
                [this, Reports](const h::SweepProgress& P) {
                    Post([Reports, P] { Reports->OnProgress("latency", P); });
                },
                [this, Reports](const h::LatencyPoint& P) {
                    Post([Reports, P] { Reports->OnLatencyPoint(P); });
                });
            Post([Reports, result] { Reports->OnLatencyDone(result); });
        }
        if (Job.Bandwidth && !cancel->Cancelled()) {
            const h::BandwidthResult result = h::RunBandwidthSweep(
                Job.BandwidthSettings, Job.Topology, tsc, *cancel,
                [this, Reports](const h::SweepProgress& P) {
                    Post([Reports, P] { Reports->OnProgress("bandwidth", P); });
                },
                [this, Reports](const h::BandwidthPoint& P) {
                    Post([Reports, P] { Reports->OnBandwidthPoint(P); });
                });
            Post([Reports, result] { Reports->OnBandwidthDone(result); });
        }
        clock = check.Finish(hz);
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    const bool stopped = cancel->Cancelled();
    Post([Reports, clock, stopped, error] { Reports->OnFinished(clock, stopped, error); });
}
