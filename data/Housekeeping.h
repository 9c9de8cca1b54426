#pragma once
// The start's housekeeping: a freeze left by a killed backup ended, and the server's nightly
// backup runs read for the status bar. Over a branch office's link these cost nearly half the
// round trips of the start, so they run on a connection of their own, on a thread of their own,
// while the window's connection goes on to open the registers. The window shows the result when
// the job says it has finished.
//
// Nothing of the job's thread is shared with the owner's: it gets the database name, the login
// and today's date by value, makes its own connection and hands back only the warning.
#include "data/BackupStatus.h"

#include <QDate>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QStringList>

#include <thread>

namespace housekeeping {

struct Task {
    QString databaseName; // as the program's connection names it: a file, or "host/port:/path"
    QStringList params;   // the program's connection's login
    QDate today;
    // Only a start ends a freeze left behind; after a reconnect the runs are read again.
    bool endAbandonedFreeze = true;
};

// The work on the caller's thread, over a connection of its own made and closed here. Every
// failure (no connection, not this login's to end the freeze, no table of runs) says nothing.
backupstatus::Warning run(const Task& task);

class Job : public QObject {
    Q_OBJECT
public:
    explicit Job(QObject* parent = nullptr);
    // Waits for a run in progress: each of its calls is bounded by the server-call limit (once a
    // signal ends the program, cancelled at once), its connection's attempt by the same limit.
    ~Job() override;

    // Starts a run on the job's thread; one still in progress is waited for first.
    void start(Task task);
    bool running() const { return !m_future.isFinished(); }
    // Returns once the run has ended (at once when none runs): `finished` has then been emitted.
    // Blocks this thread meanwhile, bounded as the run's calls are.
    void waitForEnd();

signals:
    // On the owner's thread, once per run.
    void finished(const backupstatus::Warning& warning);

private:
    void deliver();

    std::thread m_thread; // the run's; it touches nothing of this object
    QFuture<backupstatus::Warning> m_future;
    QFutureWatcher<backupstatus::Warning> m_watcher;
    bool m_delivered = true;
};

} // namespace housekeeping
