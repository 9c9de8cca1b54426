#pragma once
// Files and commands as tests use them: a whole file's bytes (empty when it cannot be read), a
// file written whole, a command run to its end, a process's output read up to a marker.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

inline QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void spit(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// How a command ended: its exit code (-1 when it did not start, crashed or did not end in
// time) and what it wrote.
struct CommandRun {
    int code = -1;
    QString out, err;
};

struct CommandOptions {
    QString cwd; // empty: the test's own
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QByteArray input; // its standard input, then closed
    int timeoutMs = 120000;
};

inline CommandRun runCommand(const QString& program, const QStringList& args, const CommandOptions& o = {})
{
    QProcess p;
    if (!o.cwd.isEmpty()) p.setWorkingDirectory(o.cwd);
    p.setProcessEnvironment(o.env);
    p.start(program, args);
    if (!p.waitForStarted(10000)) return {-1, {}, p.errorString()};
    p.write(o.input);
    p.closeWriteChannel();
    if (!p.waitForFinished(o.timeoutMs)) return {-1, {}, p.errorString()};
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// Adds what a running process writes to `out` until `out` holds `marker`, the process ends or
// `timeoutMs` pass (a hang detector, not a measure). Whether the marker came is for the caller.
inline void readUntil(QProcess& p, QByteArray& out, const QByteArray& marker, int timeoutMs, int pollMs = 200)
{
    QElapsedTimer waited;
    waited.start();
    while (!out.contains(marker) && waited.elapsed() < timeoutMs && p.state() != QProcess::NotRunning)
        if (p.waitForReadyRead(pollMs)) out += p.readAllStandardOutput();
    out += p.readAllStandardOutput();
}
