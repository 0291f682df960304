/*
 * Runs one job at a time on its own thread and hands what it produces to the receiver's thread as
 * queued calls. Start wraps the caller's OnFinished so that the running flag drops there, then
 * launches Run, which drives a RunSession through the job's steps. Begin, progress and point
 * reports are posted during measurement, while finished results wait until the session's clock
 * record exists. The cancel token is the link by which Stop reaches the running thread.
 */
#include "app/HierarchyWorker.h"

#include "resultfile/ResultFile.h"
#include "resultfile/RunSession.h"

#include <QMetaObject>

#include <exception>

namespace h = vemra::hierarchy;
namespace rf = vemra::resultfile;

THierarchyWorker::THierarchyWorker(QObject* Receiver) : FReceiver(Receiver) {}

THierarchyWorker::~THierarchyWorker() {
    StopAndWait();
}

bool THierarchyWorker::Start(const THierarchyJob& Job, THierarchyReports Reports) {
    if (FRunning)
        return false;
    // A thread whose run has ended stays joinable until joined, and assigning a new std::thread
    // over a joinable one ends the program.
    if (FThread.joinable())
        FThread.join();
    // Each run gets its own token, so a stop asked of the last run cannot end this one.
    FCancel = std::make_shared<h::CancelToken>();
    FRunning = true;
    // The end of the run clears the flag on the receiver's thread, before it is reported.
    auto reports = std::make_shared<THierarchyReports>(std::move(Reports));
    auto finished = reports->OnFinished;
    reports->OnFinished = [this, finished](const rf::ClockRecord& Clock, double Hz, bool Stopped,
                                           const std::string& Error) {
        FRunning = false;
        if (finished)
            finished(Clock, Hz, Stopped, Error);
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
    double hz = Job.CalibratedHz;
    bool stopped = false;
    try {
        rf::RunSession session(Job.CalibratedHz, cancel);
        hz = session.CalibratedHz();
        // The references are valid only during the call, so the inner lambda copies R for the
        // later delivery. OnBegin may be left empty; OnProgress, OnPoint and OnDone are called
        // untested and must be set.
        session.reports.begin = [this, Reports](const vemra::model::Result& R) {
            Post([Reports, R] {
                if (Reports->OnBegin)
                    Reports->OnBegin(R);
            });
        };
        session.reports.progress = [this, Reports](const h::RunProgress& P) {
            Post([Reports, P] { Reports->OnProgress(P); });
        };
        session.reports.point = [this, Reports](const vemra::model::SeriesKey& K,
                                                const vemra::model::Point& P) {
            Post([Reports, K, P] { Reports->OnPoint(K, P); });
        };
        std::vector<vemra::model::Result> results;
        for (const THierarchyStep& step : Job.Steps)
            if (!session.Cancel().Cancelled())
                results.push_back(step.Run(session.Clock(), session.Cancel(), session.reports));
        // Results are completed only after all steps, because each carries the clock record of the
        // whole run.
        clock = session.Finish();
        const nlohmann::json machine = rf::MachineJson(Job.Topology);
        for (vemra::model::Result& result : results) {
            session.Complete(result, machine, clock);
            Post([Reports, result] { Reports->OnDone(result); });
        }
        stopped = session.Cancel().Cancelled();
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown error";
    }
    // An exception skips the assignment at the end of the try block, so the token is asked again
    // here.
    stopped = stopped || cancel->Cancelled();
    Post([Reports, clock, hz, stopped, error] { Reports->OnFinished(clock, hz, stopped, error); });
}
