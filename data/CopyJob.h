#pragma once
// The backup's copy as a job: the freeze, the reading of the frozen file and the writing of the
// archive run on a thread of the job's own pool, so the window that starts it keeps answering.
// It tells its progress and its end through signals delivered on the thread that owns it; the
// backup window and qx-backup both just start it and listen.
//
// The freeze is ended on every path (a failure, a throw of whileFrozen, an abandon, the owner
// told to quit): the job's thread holds it and gives it up before the job finishes.
#include "data/SafeCopy.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QSemaphore>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <exception>

namespace safecopy {

class CopyJob : public QObject {
    Q_OBJECT
public:
    struct Result {
        QString archive;               // the archive's path; empty when none was made
        QString error;                 // why not
        bool refused = false;          // Refused before copying: the reason is the message
        std::exception_ptr failure;    // what the copy threw
        QStringList removedStaging;    // staging files of abandoned archives removed from the destination
    };

    explicit CopyJob(Request request, QObject* parent = nullptr);
    ~CopyJob() override; // an unfinished job is abandoned and waited for

    void start();
    bool running() const { return !m_future.isFinished(); }
    // Safe from any thread: the copy stops at its next block and fails as interrupted.
    void abandon() { m_abandon = true; }
    // Waits for the end, this thread's events flowing meanwhile. When this thread's event loop is
    // told to quit first (a signal ends the program), the job is abandoned and waited for.
    void waitForEnd();
    // After the end: what it made; wait() also throws what the copy threw.
    Result result() const { return m_future.isFinished() && m_future.resultCount() > 0 ? m_future.result() : Result(); }
    QString wait();

signals:
    void progress(qint64 done, qint64 total); // bytes of the database file read into the archive
    void finished();

private:
    Result work();
    QString writeArchive(Freeze& freeze);
    bool stopped() const { return m_abandon.load() || (m_request.abandon && m_request.abandon->load()); }
    bool report(qint64 done, qint64 total);

    friend class FrozenReader;
    Request m_request;
    std::atomic<bool> m_abandon{false};
    QSemaphore m_taken; // progress taken by the owner's thread: the copy never runs ahead of the bar
    QThreadPool m_pool;
    QFuture<Result> m_future;
    QFutureWatcher<Result> m_watcher;
};

} // namespace safecopy
