#include "data/CopyJob.h"
#include "data/ZipWriter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safecopy {

// The frozen file, read block by block into the archive on the job's thread: each block's
// header bytes fixed up, the freeze's mark refreshed as it goes, the progress handed over.
class FrozenReader {
public:
    FrozenReader(CopyJob& job, Freeze& freeze, const QString& file)
        : m_job(job), m_freeze(freeze), m_fd(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC))
    {
        struct stat info {};
        if (m_fd < 0 || ::fstat(m_fd, &info) != 0) throw db::Error(QStringLiteral("Não foi possível ler o arquivo %1").arg(file));
        ::posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        m_info = info;
        m_step = std::max<qint64>(total() / 200, 1 << 16); // no flood of repaints
    }
    ~FrozenReader() { ::close(m_fd); }
    FrozenReader(const FrozenReader&) = delete;
    FrozenReader& operator=(const FrozenReader&) = delete;

    // Frozen, the main file does not grow: its size now is the copy's.
    qint64 total() const { return m_info.st_size; }
    const struct stat& info() const { return m_info; }
    QString failure() const { return m_failure; }

    qint64 read(char* buf, qint64 max)
    {
        if (m_job.stopped() || !refreshMark()) return -1;
        const qint64 pos = m_done;
        const qint64 want = std::min(max, total() - pos);
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = ::pread(m_fd, buf + got, size_t(want - got), off_t(pos + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1; // shorter than it was: not the file we froze
            got += n;
        }
        if (!normalizeHeader(buf, pos, got)) {
            m_failure = QStringLiteral("O cabeçalho do banco de dados mudou de formato durante a cópia; a cópia foi descartada");
            return -1;
        }
        m_done = pos + got;
        if (m_done - m_reported >= m_step || (m_done == total() && m_reported != m_done)) {
            m_reported = m_done;
            if (!m_job.report(m_done, total())) return -1;
        }
        return got;
    }

private:
    // Every few seconds: others see that this backup is alive.
    bool refreshMark()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now - m_lastRefresh < std::chrono::seconds(kRefreshSeconds)) return true;
        try {
            m_freeze.refreshMark();
        } catch (const std::exception& e) {
            m_failure = QString::fromStdString(e.what());
            return false;
        }
        m_lastRefresh = now;
        return true;
    }

    CopyJob& m_job;
    Freeze& m_freeze;
    int m_fd;
    struct stat m_info {};
    qint64 m_step = 1;
    qint64 m_done = 0;
    qint64 m_reported = 0;
    std::chrono::steady_clock::time_point m_lastRefresh = std::chrono::steady_clock::now();
    QString m_failure;
};

CopyJob::CopyJob(Request request, QObject* parent) : QObject(parent), m_request(std::move(request))
{
    m_pool.setMaxThreadCount(1); // a copy of its own: it never waits for, nor holds up, Qt's shared pool
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &CopyJob::finished);
}

CopyJob::~CopyJob()
{
    abandon();
    m_future.waitForFinished();
}

void CopyJob::start()
{
    if (running()) return;
    m_abandon = false;
    m_future = QtConcurrent::run(&m_pool, [this] { return work(); });
    m_watcher.setFuture(m_future);
}

void CopyJob::waitForEnd()
{
    if (!m_future.isFinished()) {
        QEventLoop loop;
        connect(&m_watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        loop.exec(); // returns at once, or early, when the application is told to quit
    }
    if (!m_future.isFinished()) {
        abandon();
        m_future.waitForFinished(); // the copy's thread waits for nothing of this one: it ends
    }
}

QString CopyJob::wait()
{
    waitForEnd();
    const Result r = result();
    if (r.failure) std::rethrow_exception(r.failure);
    return r.archive;
}

// On the job's thread: the owner's thread takes the progress (and calls the request's own
// callback) before the copy reads on; false when the job is stopped meanwhile.
bool CopyJob::report(qint64 done, qint64 total)
{
    QMetaObject::invokeMethod(
        this,
        [this, done, total] {
            if (m_request.progress) m_request.progress(done, total);
            emit progress(done, total);
            m_taken.release();
        },
        Qt::QueuedConnection);
    while (!m_taken.tryAcquire(1, 50))
        if (stopped()) return false;
    return !stopped();
}

CopyJob::Result CopyJob::work()
{
    Result r;
    try {
        Freeze freeze(m_request.databaseFile, loginsFor(m_request), m_request.staleAfterSeconds);
        if (m_request.whileFrozen) m_request.whileFrozen(freeze.connection());
        zipw::removeAbandoned(QFileInfo(m_request.folder + m_request.archiveName(1)).absolutePath(), &r.removedStaging);
        r.archive = writeArchive(freeze);
        try {
            freeze.end();
        } catch (const db::Error&) {
            // The archive is whole; the freeze, whose mark has gone with its connection, is ended
            // by the next backup or start.
        }
    } catch (const db::Error& e) {
        r.failure = std::current_exception();
        r.error = e.text();
        r.refused = dynamic_cast<const Refused*>(&e) != nullptr;
    } catch (const std::exception& e) {
        r.failure = std::current_exception();
        r.error = QString::fromStdString(e.what());
    }
    if (r.failure) r.archive.clear();
    return r; // a freeze still held ends with its object, above
}

QString CopyJob::writeArchive(Freeze& freeze)
{
    FrozenReader reader(*this, freeze, m_request.databaseFile);
    zipw::Entry entry;
    entry.name = m_request.entryName;
    entry.size = reader.total();
    entry.mtime = qint64(reader.info().st_mtime);
    // The database file's rights, none for others: names and plates of the office's clients.
    entry.mode = unsigned(reader.info().st_mode) & 0770;
    entry.group = int(reader.info().st_gid);
    entry.read = [&reader](char* buf, qint64 max) { return reader.read(buf, max); };
    entry.complete = [&](QString* why) {
        try {
            freeze.verify(); // every byte was read under this freeze
        } catch (const std::exception& e) {
            *why = QString::fromStdString(e.what());
            return false;
        }
        return !stopped();
    };
    QString error;
    const QString archive = zipw::writeNew(m_request.folder, m_request.archiveName, entry, 9, &error);
    if (!archive.isEmpty()) return archive;
    if (stopped()) throw db::Error(QStringLiteral("O backup foi interrompido"));
    throw db::Error(reader.failure().isEmpty() ? error : reader.failure());
}

QString copy(const Request& p)
{
    CopyJob job(p);
    job.start();
    return job.wait();
}

} // namespace safecopy
