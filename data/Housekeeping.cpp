#include "data/Housekeeping.h"
#include "data/Engine.h"
#include "data/SafeCopy.h"

#include <QPromise>

#include <exception>

namespace housekeeping {

backupstatus::Warning run(const Task& task)
{
    try {
        // No wait notice: on a thread of its own the calls wait plainly, each bounded all the same.
        db::Database connection;
        connection.databaseName = task.databaseName;
        connection.params = task.params;
        connection.connect();
        if (task.endAbandonedFreeze) {
            // A backup that never finished (its program killed) left the file frozen: every write
            // would go to the delta for good. Ended here unless a live backup holds it.
            try {
                safecopy::endAbandonedFreeze(&connection);
            } catch (const db::Error&) {
                // Not this login's to end: the next backup says why.
            }
        }
        const backupstatus::Warning warning = backupstatus::check(&connection, task.today);
        connection.close();
        return warning;
    } catch (const std::exception&) {
        return {}; // no connection now: the program's own connection has its path to tell the clerk
    }
}

Job::Job(QObject* parent) : QObject(parent)
{
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &Job::deliver);
}

Job::~Job()
{
    // Not left behind: the client library, at the program's exit, would wait for an attempt to
    // connect still in progress beyond any deadline of the program's own.
    m_future.waitForFinished();
    if (m_thread.joinable()) m_thread.join();
}

void Job::start(Task task)
{
    waitForEnd();
    if (m_thread.joinable()) m_thread.join();
    QPromise<backupstatus::Warning> promise;
    m_future = promise.future();
    m_delivered = false;
    m_watcher.setFuture(m_future);
    promise.start();
    m_thread = std::thread([promise = std::move(promise), task = std::move(task)]() mutable {
        promise.addResult(run(task));
        promise.finish();
    });
}

void Job::waitForEnd()
{
    // Plainly, as the window waits for its own calls: no event of this thread runs meanwhile (a
    // nested loop would let a timer or a queued click act before the caller goes on).
    m_future.waitForFinished();
    deliver();
}

void Job::deliver()
{
    // The watcher's news of a run already delivered by waitForEnd, or of one replaced, is late.
    if (m_delivered || !m_future.isFinished()) return;
    m_delivered = true;
    emit finished(m_future.resultCount() > 0 ? m_future.result() : backupstatus::Warning());
}

} // namespace housekeeping
