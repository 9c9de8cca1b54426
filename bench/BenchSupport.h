#pragma once
// What the benchmark programs share: the clocks, a configuration file for a database, the
// longest stall of the event loop, and the moment the vehicle counter gives the size.
#include "data/U_DM.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <functional>

namespace bench {

// The process's processor time, all threads (the embedded engine's too): steadier than the
// wall clock on a machine that is doing other work.
inline double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A memory figure of this process from /proc/self/status ("VmHWM:", "VmRSS:"), in MiB; -1
// where it cannot be read.
inline double statusMiB(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024;
    return -1;
}

inline double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

// The processor time of the calling thread alone: the work of the user-interface thread,
// without the time the machine gave to others.
inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// corvantaCFG.ini in `folder` for the database at `path`: the grid filled at start, every
// optional field shown, and the further OPCOES lines given.
inline void writeConfig(const QString& folder, const QString& path, const QByteArray& options = {})
{
    QFile ini(folder + QStringLiteral("/corvantaCFG.ini"));
    if (!ini.open(QIODevice::WriteOnly)) return;
    ini.write("[REDE]\r\nCAMINHO=" + (QFileInfo(path).absolutePath() + u'/').toLatin1() +
              "\r\nORIGEM_BACKUP=/o/\r\nDESTINO_BACKUP=/d/\r\n[OPCOES]\r\nINICIARABERTO=T\r\nCAMPOCOR=T\r\n"
              "CAMPODATA=T\r\nCAMPOESCRITORIO=T\r\nCAMPOSERVICO=T\r\n" +
              options);
}

// The longest time the event loop went without a turn while the watch ran: what a key
// pressed at the worst moment would have waited. On the wall clock, and in the processor
// time of the user-interface thread (the part that is the program's, on a busy machine).
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = seconds(m_clock), cpu = threadCpuSeconds();
            m_longest = std::max(m_longest, now - m_last);
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            m_last = now;
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_longest = m_longestCpu = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuSeconds();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestMs() const { return 1000 * m_longest; }
    double longestCpuMs() const { return 1000 * m_longestCpu; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0, m_longest = 0, m_lastCpu = 0, m_longestCpu = 0;
};

// When the vehicle counter gives the size of the result (not the rows read so far), from
// a clock started by the caller. Made once the main window has been shown: its start-up
// hands the data module the writer of the counter that this clock wraps.
class CounterClock {
public:
    explicit CounterClock(TDM& dm) : m_dm(dm), m_write(dm.setRecordCounter)
    {
        dm.setRecordCounter = [this](const QString& text) {
            if (m_write) m_write(text);
            // The counter proper: the server's count, not an estimate shown meanwhile.
            if (m_dm.IB_CARROS.countState() != db::Dataset::Count::Exact || text == TDM::countingText()) return;
            if (m_at < 0) {
                m_at = seconds(m_clock);
                m_cpuAt = cpuSeconds() - m_cpu0;
            }
        };
    }
    ~CounterClock() { m_dm.setRecordCounter = m_write; }
    void start()
    {
        m_at = m_cpuAt = -1;
        m_clock.start();
        m_cpu0 = cpuSeconds();
    }
    // The count comes after the window answered, from the server: the event loop runs until it
    // has been written (ten minutes at most).
    bool wait()
    {
        QElapsedTimer waited;
        waited.start();
        while (m_at < 0 && m_dm.IB_CARROS.isOpen() && waited.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (m_at < 0) {
            m_at = seconds(m_clock);
            m_cpuAt = cpuSeconds() - m_cpu0;
        }
        return m_dm.IB_CARROS.isOpen() && m_dm.IB_CARROS.countState() == db::Dataset::Count::Exact;
    }
    double at() const { return m_at; }
    double cpuAt() const { return m_cpuAt; }
    const QElapsedTimer& clock() const { return m_clock; }

private:
    TDM& m_dm;
    std::function<void(const QString&)> m_write;
    QElapsedTimer m_clock;
    double m_at = -1, m_cpuAt = -1, m_cpu0 = 0;
};

} // namespace bench
