#include "data/SafeCopy.h"
#include "data/Schema.h"
#include "data/ZipWriter.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <exception>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace safecopy {
namespace {

// The header page (page 0): its type byte, and the 16-bit flags word with the backup state.
constexpr qint64 kPageType = 0;
constexpr unsigned char kHeaderPage = 1;
constexpr qint64 kFlags = 42;
constexpr quint16 kBackupMask = 0x0C00;
constexpr quint16 kFrozen = 0x0400;
constexpr quint16 kMerging = 0x0800;

void run(db::Database* d, const char* sql)
{
    db::Transaction t(d);
    t.start();
    try {
        db::executeImmediate(&t, QString::fromLatin1(sql));
        t.commit();
    } catch (...) {
        if (t.active()) t.rollback();
        throw;
    }
}

// A file descriptor closed with its owner, whichever way the copy ends.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

FileState fileState(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return FileState::NotADatabase;
    const QByteArray h = f.read(kFlags + 2);
    if (h.size() < kFlags + 2 || static_cast<unsigned char>(h[kPageType]) != kHeaderPage)
        return FileState::NotADatabase;
    const quint16 flags = quint16(static_cast<unsigned char>(h[kFlags]) | (static_cast<unsigned char>(h[kFlags + 1]) << 8));
    switch (flags & kBackupMask) {
    case 0: return FileState::Normal;
    case kFrozen: return FileState::Frozen;
    case kMerging: return FileState::Merging;
    default: return FileState::NotADatabase;
    }
}

void normalizeHeader(char* data, qint64 offset, qint64 n)
{
    // The flags word is little-endian; the state bits are all in its high byte.
    const qint64 at = kFlags + 1;
    if (at >= offset && at < offset + n) data[at - offset] = char(static_cast<unsigned char>(data[at - offset]) & ~(kBackupMask >> 8));
}

Freeze::Freeze(const QString& file, db::Database* connection, const QStringList& params) : m_file(file)
{
    if (fileState(file) != FileState::Normal)
        throw db::Error(QStringLiteral("O arquivo %1 não é um banco de dados em estado normal").arg(file));
    if (connection && connection->connected() && freeze(connection)) {
        m_db = connection;
        return;
    }
    m_own = std::make_unique<db::Database>();
    m_own->databaseName = file;
    m_own->params = params.isEmpty() ? schema::connectParams() : params;
    m_own->connect();
    if (!freeze(m_own.get())) {
        m_own->close();
        throw db::Error(QStringLiteral("O congelamento do banco de dados não aparece no arquivo %1").arg(file));
    }
    m_db = m_own.get();
}

// True when the freeze made through d is this file's; a freeze of another file is undone.
bool Freeze::freeze(db::Database* d)
{
    run(d, "ALTER DATABASE BEGIN BACKUP");
    if (fileState(m_file) == FileState::Frozen) return true;
    run(d, "ALTER DATABASE END BACKUP");
    return false;
}

void Freeze::end()
{
    if (!m_db) return;
    db::Database* d = m_db;
    m_db = nullptr;
    run(d, "ALTER DATABASE END BACKUP");
    if (m_own) m_own->close();
}

Freeze::~Freeze()
{
    try {
        end();
    } catch (const std::exception&) {
        // Left frozen: the engine keeps writing to the delta, and the next freeze reports it.
    }
}

QString copy(const Request& p)
{
    Freeze freeze(p.databaseFile, p.connection, p.params);

    const FileDescriptor fd(::open(QFile::encodeName(p.databaseFile).constData(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) throw db::Error(QStringLiteral("Não foi possível ler o arquivo %1").arg(p.databaseFile));
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    const QFileInfo info(p.databaseFile);
    // Frozen, the main file does not grow: its size now is the copy's.
    const qint64 total = info.size();

    std::atomic<qint64> readSoFar{0};
    zipw::Entry entry;
    entry.name = p.entryName;
    entry.size = total;
    entry.mtime = info.lastModified().toSecsSinceEpoch();

    QObject receiver;
    const qint64 step = std::max<qint64>(total / 200, 1 << 16); // no flood of repaints
    qint64 reported = 0;
    entry.read = [&](char* buf, qint64 max) -> qint64 {
        const qint64 pos = readSoFar.load();
        const qint64 want = std::min(max, total - pos);
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd.get(), buf + got, size_t(want - got), off_t(pos + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1; // shorter than it was: not the file we froze
            got += n;
        }
        normalizeHeader(buf, pos, got);
        readSoFar.store(pos + got);
        if (p.progress && (pos + got - reported >= step || pos + got == total)) {
            reported = pos + got;
            const qint64 done = reported;
            // Waits for the window to take it: the bar never lags behind the bytes read.
            QMetaObject::invokeMethod(&receiver, [&p, done, total] { p.progress(done, total); },
                                      Qt::BlockingQueuedConnection);
        }
        return got;
    };

    QString archive, error;
    QEventLoop loop;
    std::thread worker([&] {
        archive = zipw::writeNew(p.folder, p.archiveName, entry, 9, &error);
        QMetaObject::invokeMethod(&receiver, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(); // the window that asked keeps its own button off meanwhile
    worker.join();

    freeze.end();
    if (archive.isEmpty()) throw db::Error(error);
    return archive;
}

} // namespace safecopy
