#include "data/SafeCopy.h"
#include "data/Schema.h"
#include "data/ZipWriter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace safecopy {
namespace {

// The header page (page 0) of an ODS 12 file (Firebird 3): its type byte, the 16-bit flags word
// with the backup state, and its variable part, whose end is given at kHeaderEnd; the backup
// identifier lives in that part.
constexpr qint64 kPageType = 0;
constexpr unsigned char kHeaderPage = 1;
constexpr qint64 kFlags = 42;
constexpr qint64 kHeaderEnd = 66;
constexpr qint64 kHeaderData = 0x84;
constexpr qint64 kHeaderRead = 1024;
constexpr quint16 kBackupMask = 0x0C00;
constexpr quint16 kFrozen = 0x0400;
constexpr quint16 kMerging = 0x0800;

// The context variable that marks the connection holding a freeze: its value is the server's
// time of the last refresh (24 characters) followed by who holds it.
const char* const kMark = "QX_BACKUP";

const QStringList& readCommitted()
{
    static const QStringList p{QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")};
    return p;
}

void run(db::Database* d, const QString& sql)
{
    db::Transaction t(d);
    t.params = readCommitted();
    t.start();
    try {
        db::executeImmediate(&t, sql);
        t.commit();
    } catch (...) {
        if (t.active()) t.rollback();
        throw;
    }
}

// Every row of a select, in a transaction of its own (the monitoring tables are read afresh).
std::vector<std::vector<db::Value>> rows(db::Database* d, const QString& sql)
{
    db::Transaction t(d);
    t.params = readCommitted();
    t.start();
    std::vector<std::vector<db::Value>> out;
    try {
        db::Statement st;
        st.prepare(&t, sql);
        db::Cursor rs = st.openCursor(&t, {});
        std::vector<unsigned char> row(st.output().length);
        while (rs.fetch(row.data())) {
            std::vector<db::Value> r;
            for (const db::Column& c : st.output().columns) r.push_back(db::decode(c, row.data()));
            out.push_back(std::move(r));
        }
        rs.close();
        st.release();
        t.commit();
    } catch (...) {
        if (t.active()) t.rollback();
        throw;
    }
    return out;
}

struct EngineState {
    int backup = 0;       // 0 normal, 1 frozen, 2 merging
    bool seesAll = false; // the login sees every connection (and may end the freeze)
};

EngineState engineState(db::Database* d)
{
    const auto r = rows(d, QStringLiteral("select MON$BACKUP_STATE, iif(CURRENT_USER = 'SYSDBA' or CURRENT_USER = "
                                          "MON$OWNER or CURRENT_ROLE = 'RDB$ADMIN', 1, 0) from MON$DATABASE"));
    if (r.empty()) return {};
    return {int(r[0][0].asInteger()), r[0][1].asInteger() == 1};
}

struct Holder {
    qint64 attachment = 0;
    QString who;
    qint64 age = 0; // seconds since its last refresh, by the server's clock
};

// The other connections that hold a mark.
std::vector<Holder> holders(db::Database* d)
{
    std::vector<Holder> out;
    const auto r = rows(d, QStringLiteral("select v.MON$ATTACHMENT_ID, v.MON$VARIABLE_VALUE, datediff(second from "
                                          "cast(substring(v.MON$VARIABLE_VALUE from 1 for 24) as timestamp) to "
                                          "current_timestamp) from MON$CONTEXT_VARIABLES v where v.MON$VARIABLE_NAME = "
                                          "'%1' and v.MON$ATTACHMENT_ID <> current_connection")
                               .arg(QLatin1String(kMark)));
    for (const auto& row : r) out.push_back({row[0].asInteger(), row[1].asText().mid(25), row[2].asInteger()});
    return out;
}

// This program on this machine, as another workstation's message names it.
QString whoAmI()
{
    QString host = QSysInfo::machineHostName();
    host.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")));
    return QStringLiteral("%1, processo %2").arg(host.left(100)).arg(qint64(::getpid()));
}

void setMark(db::Database* d)
{
    rows(d, QStringLiteral("select rdb$set_context('USER_SESSION', '%1', cast(current_timestamp as varchar(24)) || ' %2') "
                           "from rdb$database")
                .arg(QLatin1String(kMark), whoAmI()));
}

// Ends a freeze that no live backup holds, cutting off the connections of the gone ones first
// (a workstation switched off mid-backup: its copy must not be kept once the freeze is over).
// Throws Busy when a live backup holds it.
void endWithoutLiveHolder(db::Database* d, int staleAfterSeconds)
{
    const std::vector<Holder> h = holders(d);
    for (const Holder& x : h)
        if (x.age < staleAfterSeconds) throw Busy(x.who);
    for (const Holder& x : h) {
        try {
            run(d, QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1").arg(x.attachment));
        } catch (const db::Error&) {
            // Gone meanwhile, or not ours to end: its copy fails its own check all the same.
        }
    }
    try {
        run(d, QStringLiteral("ALTER DATABASE END BACKUP"));
    } catch (const db::Error&) {
        if (engineState(d).backup != 0) throw; // still frozen: the engine's reason
        // Another workstation ended it at the same moment.
    }
}

quint16 flagsOf(const QByteArray& h) { return quint16(static_cast<unsigned char>(h[kFlags]) | (static_cast<unsigned char>(h[kFlags + 1]) << 8)); }

QByteArray readHeader(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray h = f.read(kHeaderRead);
    if (h.size() < kHeaderData || static_cast<unsigned char>(h[kPageType]) != kHeaderPage) return {};
    return h;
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

std::vector<Login> loginsFor(const Request& p)
{
    QStringList params = p.connectParams;
    if (params.isEmpty() && p.connection) params = p.connection->params;
    if (params.isEmpty()) params = schema::connectParams();
    std::vector<Login> out;
    auto add = [&](const QString& name, const QStringList& login) {
        if (name.isEmpty()) return;
        for (const Login& l : out)
            if (l.databaseName == name) return;
        out.push_back({name, login});
    };
    add(p.databaseName, params);
    if (p.connection && p.connection->connected())
        add(p.connection->databaseName, p.connectParams.isEmpty() ? p.connection->params : params);
    add(p.databaseFile, params);
    return out;
}

} // namespace

Busy::Busy(const QString& who)
    : db::Error(QStringLiteral("O banco de dados está em backup por outra estação (%1) neste momento. Tente novamente "
                               "quando esse backup terminar.")
                    .arg(who),
                Kind::Conflict),
      m_who(who)
{
}

FileState fileState(const QString& file)
{
    const QByteArray h = readHeader(file);
    if (h.isEmpty()) return FileState::NotADatabase;
    switch (flagsOf(h) & kBackupMask) {
    case 0: return FileState::Normal;
    case kFrozen: return FileState::Frozen;
    case kMerging: return FileState::Merging;
    default: return FileState::NotADatabase;
    }
}

QByteArray freezeIdentity(const QString& file)
{
    const QByteArray h = readHeader(file);
    if (h.isEmpty()) return {};
    const qint64 end = quint16(static_cast<unsigned char>(h[kHeaderEnd]) | (static_cast<unsigned char>(h[kHeaderEnd + 1]) << 8));
    if (end <= kHeaderData || end > h.size()) return {};
    return h.mid(kHeaderData, end - kHeaderData);
}

void normalizeHeader(char* data, qint64 offset, qint64 n)
{
    // The flags word is little-endian; the state bits are all in its high byte.
    const qint64 at = kFlags + 1;
    if (at >= offset && at < offset + n) data[at - offset] = char(static_cast<unsigned char>(data[at - offset]) & ~(kBackupMask >> 8));
}

Freeze::Freeze(const QString& file, const std::vector<Login>& logins, int staleAfterSeconds) : m_file(file)
{
    QString lastError;
    for (const Login& login : logins) {
        if (fileState(file) == FileState::NotADatabase)
            throw db::Error(QStringLiteral("O arquivo %1 não é um banco de dados").arg(file));
        auto d = std::make_unique<db::Database>();
        d->databaseName = login.databaseName;
        d->params = login.params;
        try {
            d->connect();
        } catch (const db::Error& e) {
            lastError = e.text();
            continue;
        }
        auto another = [&] {
            d->close();
            lastError = QStringLiteral("O congelamento do banco de dados não aparece no arquivo %1").arg(file);
        };
        EngineState st = engineState(d.get());
        // The engine and the file must tell the same: otherwise this name reaches another database.
        if ((st.backup != 0) != (fileState(file) != FileState::Normal)) {
            another();
            continue;
        }
        if (st.backup != 0) {
            if (!st.seesAll)
                throw db::Error(QStringLiteral("O banco de dados está em modo de backup, e o usuário desta estação não pode "
                                               "ver se outra estação ainda o usa; peça ao administrador que o libere."));
            endWithoutLiveHolder(d.get(), staleAfterSeconds);
            if (fileState(file) != FileState::Normal) {
                another();
                continue;
            }
        }
        // The mark comes first: from the freeze's first moment on, others see who holds it.
        setMark(d.get());
        try {
            run(d.get(), QStringLiteral("ALTER DATABASE BEGIN BACKUP"));
        } catch (const db::Error&) {
            // Frozen by another workstation in between.
            for (const Holder& x : holders(d.get()))
                if (x.age < staleAfterSeconds) throw Busy(x.who);
            throw;
        }
        if (fileState(file) != FileState::Frozen) {
            run(d.get(), QStringLiteral("ALTER DATABASE END BACKUP"));
            another();
            continue;
        }
        m_identity = freezeIdentity(file);
        m_db = std::move(d);
        return;
    }
    throw db::Error(lastError.isEmpty() ? QStringLiteral("Nenhuma conexão ao banco de dados %1").arg(file) : lastError);
}

void Freeze::refreshMark()
{
    if (m_db) setMark(m_db.get());
}

void Freeze::verify() const
{
    if (fileState(m_file) != FileState::Frozen || freezeIdentity(m_file) != m_identity)
        throw db::Error(QStringLiteral("O congelamento do banco de dados foi encerrado por outra estação durante a cópia; "
                                       "a cópia foi descartada"));
}

void Freeze::end()
{
    if (!m_db) return;
    const std::unique_ptr<db::Database> d = std::move(m_db);
    run(d.get(), QStringLiteral("ALTER DATABASE END BACKUP"));
    d->close(); // the mark goes with the connection
}

Freeze::~Freeze()
{
    try {
        end();
    } catch (const std::exception&) {
        // Left frozen: its mark is gone with its connection, so the next backup or start ends it.
    }
}

bool endAbandonedFreeze(db::Database* connection, int staleAfterSeconds)
{
    if (!connection || !connection->connected()) return false;
    const EngineState st = engineState(connection);
    if (st.backup == 0 || !st.seesAll) return false;
    try {
        endWithoutLiveHolder(connection, staleAfterSeconds);
    } catch (const Busy&) {
        return false;
    }
    return true;
}

QString copy(const Request& p)
{
    Freeze freeze(p.databaseFile, loginsFor(p), p.staleAfterSeconds);
    if (p.whileFrozen) p.whileFrozen(freeze.connection());

    const FileDescriptor fd(::open(QFile::encodeName(p.databaseFile).constData(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0)
        throw db::Error(QStringLiteral("Não foi possível ler o arquivo %1").arg(p.databaseFile));
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // Frozen, the main file does not grow: its size now is the copy's.
    const qint64 total = info.st_size;

    // What the worker and the calling thread share.
    std::mutex m;
    std::condition_variable cv;
    qint64 taken = -1;               // the last progress the calling thread has taken
    std::atomic<bool> stop{false};   // the calling thread no longer waits for the copy
    QString failure;                 // why the worker gave up, when it did
    auto stopped = [&] { return stop.load() || (p.abandon && p.abandon->load()); };

    zipw::Entry entry;
    entry.name = p.entryName;
    entry.size = total;
    entry.mtime = qint64(info.st_mtime);
    // The database file's rights, none for others: names and plates of the office's clients.
    entry.mode = unsigned(info.st_mode) & 0770;
    entry.group = int(info.st_gid);

    QObject receiver;
    const qint64 step = std::max<qint64>(total / 200, 1 << 16); // no flood of repaints
    qint64 reported = 0;
    qint64 readSoFar = 0;
    auto lastRefresh = std::chrono::steady_clock::now();
    entry.read = [&](char* buf, qint64 max) -> qint64 {
        if (stopped()) return -1;
        if (std::chrono::steady_clock::now() - lastRefresh >= std::chrono::seconds(kRefreshSeconds)) {
            try {
                freeze.refreshMark();
            } catch (const std::exception& e) {
                failure = QString::fromStdString(e.what());
                return -1;
            }
            lastRefresh = std::chrono::steady_clock::now();
        }
        const qint64 pos = readSoFar;
        const qint64 want = std::min(max, total - pos);
        qint64 got = 0;
        while (got < want) {
            const ssize_t n = ::pread(fd.get(), buf + got, size_t(want - got), off_t(pos + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1; // shorter than it was: not the file we froze
            got += n;
        }
        normalizeHeader(buf, pos, got);
        readSoFar = pos + got;
        if (p.progress && (readSoFar - reported >= step || readSoFar == total)) {
            reported = readSoFar;
            const qint64 done = reported;
            QMetaObject::invokeMethod(
                &receiver,
                [&, done] {
                    p.progress(done, total);
                    const std::lock_guard<std::mutex> lock(m);
                    taken = done;
                    cv.notify_all();
                },
                Qt::QueuedConnection);
            // The bar never lags behind the bytes read; a stop does not wait for it.
            std::unique_lock<std::mutex> lock(m);
            while (taken < done && !stopped()) cv.wait_for(lock, std::chrono::milliseconds(50));
            if (stopped()) return -1;
        }
        return got;
    };
    entry.complete = [&](QString* why) {
        try {
            freeze.verify(); // every byte was read under this freeze
        } catch (const std::exception& e) {
            *why = QString::fromStdString(e.what());
            return false;
        }
        return !stopped();
    };

    QString archive, error;
    std::atomic<bool> finished{false};
    QEventLoop loop;
    std::thread worker([&] {
        archive = zipw::writeNew(p.folder, p.archiveName, entry, 9, &error);
        finished = true;
        QMetaObject::invokeMethod(&receiver, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec(); // also returns when the application is told to quit (a signal ends the program)
    const bool cut = !finished.load() || (p.abandon && p.abandon->load());
    {
        const std::lock_guard<std::mutex> lock(m);
        stop = true; // a worker still running gives up at its next block
        cv.notify_all();
    }
    worker.join();

    if (archive.isEmpty()) {
        try {
            freeze.end();
        } catch (const db::Error&) {
            // Its mark has gone with its connection: the next backup or start ends it.
        }
        if (cut) throw db::Error(QStringLiteral("O backup foi interrompido"));
        throw db::Error(failure.isEmpty() ? error : failure);
    }
    try {
        freeze.end();
    } catch (const db::Error&) {
        // The archive is whole; the freeze, whose mark has gone with its connection, is ended by the next backup or start.
    }
    return archive;
}

} // namespace safecopy
