/*
 * Checks a backup archive of the database. verify unpacks the zip's single BD.GDB entry into a
 * locked temporary folder, checks that it is a database, has the engine run a full validation on
 * it, opens it to count the rows of every user table, and may compare those counts with counts
 * taken at the freeze. Work folders left by a verification that was killed are removed first; they
 * are recognized by a lock file that no running verification holds. The file also records a run in
 * QX_BACKUP_RUNS when that table exists, plans which dated archives older than a given number of
 * days may be removed, and copies an archive to another folder under a staging name, giving it the
 * archive's name only when the copy is whole and then comparing it byte by byte. Failures come
 * back as texts for the user, either in Verdict.reason or thrown as db::Error.
 */
#include "data/BackupCheck.h"
#include "data/InTransaction.h"

#include "common/ArchiveName.h"
#include "data/SafeCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace backupcheck {
namespace {

using Rows = std::vector<std::vector<db::Value>>;

// Prepares, reads every row and releases the statement. When no param function is given, each
// input parameter gets a default-constructed db::Value.
Rows select(db::Transaction& t, const QString& sql, const std::function<db::Value(const QString&)>& param = {})
{
    db::Statement st;
    st.prepare(&t, sql);
    Rows out = st.readAll(&t, st.inputMessage(param ? param : [](const QString&) { return db::Value(); }));
    st.release();
    return out;
}

QString errnoText(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Disk-full and quota errors get their own wording; any other errno is shown with the system's
// text for it.
QString writeFailure(const QString& what, int e)
{
    if (e == ENOSPC || e == EDQUOT) return QStringLiteral("falta espaço em disco para %1").arg(what);
    return QStringLiteral("não foi possível gravar %1 (%2)").arg(what, errnoText(e));
}

// ::write may write fewer bytes than asked, so the loop advances until n reaches 0. For example, 3
// MiB written 1 MiB at a time takes three turns. EINTR is retried. A write that returns 0 is
// reported as ENOSPC, so the caller's text reads as a full disk.
bool writeAll(int fd, const char* data, qint64 n, int* err)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, data, size_t(n));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            *err = w < 0 ? errno : ENOSPC;
            return false;
        }
        data += w;
        n -= w;
    }
    return true;
}

// A missing file and a read error are named apart. Any other libzip code is described as a zip
// that is not intact, with libzip's own text appended.
QString zipOpenFailure(const QString& archive, int code)
{
    if (code == ZIP_ER_NOENT) return QStringLiteral("o arquivo %1 não existe").arg(archive);
    if (code == ZIP_ER_OPEN || code == ZIP_ER_READ) return QStringLiteral("não foi possível ler o arquivo %1").arg(archive);
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return QStringLiteral("o arquivo %1 não é um zip íntegro (%2)").arg(archive, text);
}

// The archive's one entry BD.GDB written to `to` (a new file); false with *why set otherwise.
bool unpack(const QString& archive, const QString& to, QString* why)
{
    // ZIP_CHECKCONS makes libzip check the archive's consistency when it opens, so a truncated or
    // altered directory fails here instead of later.
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) {
        *why = zipOpenFailure(archive, code);
        return false;
    }
    auto failed = [&](const QString& text) {
        zip_discard(za);
        *why = text;
        return false;
    };
    zip_stat_t st;
    // Exactly one entry, named exactly BD.GDB: an archive that holds anything else is not taken as
    // a backup.
    if (zip_get_num_entries(za, 0) != 1 || zip_stat_index(za, 0, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        QString::fromUtf8(st.name) != u"BD.GDB")
        return failed(QStringLiteral("o arquivo %1 não é uma cópia de segurança: deve conter só BD.GDB").arg(archive));
    zip_file_t* zf = zip_fopen_index(za, 0, 0);
    if (!zf) return failed(QStringLiteral("não foi possível abrir BD.GDB dentro de %1 (%2)")
                               .arg(archive, QString::fromLocal8Bit(zip_strerror(za))));
    // O_EXCL requires a new file, so nothing already at `to`, including a link, is written
    // through. On a failure the partial file is left in place, inside the caller's temporary
    // folder.
    const int fd = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int e = errno;
        zip_fclose(zf);
        return failed(writeFailure(QStringLiteral("a cópia temporária %1").arg(to), e));
    }
    // A 1 MiB buffer is reused for each read of the decompressed entry.
    QByteArray buf(1 << 20, Qt::Uninitialized);
    QString problem;
    qint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buf.data(), zip_uint64_t(buf.size()));
        if (n < 0) {
            // A damaged entry shows here: its deflated data or its checksum do not hold.
            problem = QStringLiteral("BD.GDB dentro de %1 está danificado (%2)")
                          .arg(archive, QString::fromLocal8Bit(zip_error_strerror(zip_file_get_error(zf))));
            break;
        }
        if (n == 0) break;
        int e = 0;
        if (!writeAll(fd, buf.constData(), n, &e)) {
            problem = writeFailure(QStringLiteral("a cópia temporária %1").arg(to), e);
            break;
        }
        total += n;
    }
    zip_fclose(zf);
    // A close error counts only when nothing failed earlier, so the reason reported is always the
    // first problem.
    if (::close(fd) != 0 && problem.isEmpty()) problem = writeFailure(QStringLiteral("a cópia temporária %1").arg(to), errno);
    // The size check runs only when the archive records the entry's size. Fewer bytes than
    // recorded, read without an error, still fail the copy as incomplete.
    if (problem.isEmpty() && (st.valid & ZIP_STAT_SIZE) && total != qint64(st.size))
        problem = QStringLiteral("BD.GDB dentro de %1 está incompleto").arg(archive);
    if (!problem.isEmpty()) return failed(problem);
    zip_discard(za);
    return true;
}

// Looks for the parameter whose name before the first '=' is user_name, in any case and with
// blanks ignored, and returns everything after that '='. For example, "user_name=ADMIN" gives
// "ADMIN". With no such parameter the result is SYSDBA.
QString userOf(const QStringList& params)
{
    for (const QString& p : params)
        if (p.section(u'=', 0, 0).trimmed().compare(u"user_name", Qt::CaseInsensitive) == 0) return p.section(u'=', 1);
    return QStringLiteral("SYSDBA");
}

// Quoting the name as an identifier, with inner quotes doubled ( A"B becomes "A""B" ), lets the
// count query name a table with any characters in its name.
QString quoted(const QString& name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

// What differs between the rows at the freeze and the archive's, first few only.
QString differences(const RowCounts& expected, const RowCounts& found)
{
    QStringList out;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!found.contains(it.key()))
            out << QStringLiteral("a tabela %1 não está na cópia").arg(it.key());
        else if (found.value(it.key()) != it.value())
            out << QStringLiteral("a tabela %1 tem %2 linhas na cópia e tinha %3 no banco")
                       .arg(it.key())
                       .arg(found.value(it.key()))
                       .arg(it.value());
    }
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        if (!expected.contains(it.key())) out << QStringLiteral("a tabela %1 da cópia não existe no banco").arg(it.key());
    if (out.size() > 5) {
        const qsizetype more = out.size() - 5;
        out = out.mid(0, 5);
        out << QStringLiteral("e mais %1 diferenças").arg(more);
    }
    return out.join(QStringLiteral("; "));
}

// The name prefix of the temporary work folders, and the name of the lock file placed inside each
// one.
const char* const kWorkPrefix = "qx-verificacao-";
const char* const kInUse = ".em-uso";

// The lock a verification holds on its temporary folder while it works; closed with its owner.
class InUse {
public:
    // Creates the lock file if needed and waits for an exclusive flock on it. The lock lasts until
    // the destructor closes the descriptor. When the open fails, m_fd is negative and nothing is
    // locked or closed.
    explicit InUse(const QString& folder)
        : m_fd(::open(QFile::encodeName(folder + u'/' + QLatin1String(kInUse)).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (m_fd >= 0) ::flock(m_fd, LOCK_EX);
    }
    ~InUse()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    InUse(const InUse&) = delete;
    InUse& operator=(const InUse&) = delete;

private:
    int m_fd;
};

} // namespace

// Returns how many folders it removed. Only folders in the temporary directory that have the work
// prefix, belong to the effective user and are real directories are considered.
int removeAbandonedWorkFolders()
{
    int removed = 0;
    const QDir tmp(QDir::tempPath());
    const QStringList names = tmp.entryList({QLatin1String(kWorkPrefix) + u'*'}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        const QString path = tmp.absoluteFilePath(name);
        struct stat st {};
        // lstat, not stat, so a link that carries the prefix is skipped instead of followed.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
        // No lock file yet: one being made this very moment.
        const int fd = ::open(QFile::encodeName(path + u'/' + QLatin1String(kInUse)).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // The non-blocking lock succeeds only when no live verification holds the folder's lock
        // file. The descriptor is closed after the removal, so the lock is held until the folder
        // is gone.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && QDir(path).removeRecursively()) ++removed;
        ::close(fd);
    }
    return removed;
}

// All the counts are taken in one read-only concurrency transaction, so they describe a single
// moment of the database.
RowCounts countRows(db::Database& d)
{
    RowCounts out;
    db::inTransaction(d, {QStringLiteral("concurrency"), QStringLiteral("read"), QStringLiteral("nowait")}, [&](db::Transaction& t) {
        // Tables only: no views, no external or temporary tables (their rows are not in the file).
        const Rows names = select(t, QStringLiteral("select trim(RDB$RELATION_NAME) from RDB$RELATIONS where "
                                                    "coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null and "
                                                    "RDB$EXTERNAL_FILE is null and coalesce(RDB$RELATION_TYPE, 0) = 0"));
        for (const auto& r : names) {
            const QString name = r[0].asText();
            const Rows n = select(t, QStringLiteral("select count(*) from %1").arg(quoted(name)));
            // A count query that returns no row is recorded as 0.
            out.insert(name, n.empty() ? 0 : n[0][0].asInteger());
        }
    });
    return out;
}

// Asks the service manager to run a full validation of the file, as the given user only. The
// service's text output is read back with repeated queries. Returns empty when nothing was found,
// and otherwise the engine's error text or the report.
QString validate(const QString& file, const QString& user)
{
    using namespace Firebird;
    db::Status st;
    QString output;
    try {
        db::guarded([&] {
            IUtil* util = db::master()->getUtilInterface();
            // The embedded engine: the file is a private copy of this machine, opened by no server.
            db::Ref<IProvider> provider(db::master()->getDispatcher());
            db::Ref<IXpbBuilder> attach(util->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0));
            attach->insertString(&st, isc_spb_user_name, user.toLatin1().constData());
            db::Ref<IService> service(provider->attachServiceManager(&st, "service_mgr", attach->getBufferLength(&st),
                                                                      attach->getBuffer(&st)));
            db::Ref<IXpbBuilder> start(util->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0));
            start->insertTag(&st, isc_action_svc_repair);
            start->insertString(&st, isc_spb_dbname, QFile::encodeName(file).constData());
            start->insertInt(&st, isc_spb_options, isc_spb_rpr_validate_db | isc_spb_rpr_full);
            service->start(&st, start->getBufferLength(&st), start->getBuffer(&st));
            // The service runs until its output is read to the end; what it finds wrong ends it
            // with an error, which the query raises.
            const unsigned char items[] = {isc_info_svc_line};
            // The reply buffer holds 16 KiB per query; a longer output arrives across several
            // queries.
            std::vector<unsigned char> buf(16384);
            for (bool more = true; more;) {
                service->query(&st, 0, nullptr, sizeof items, items, unsigned(buf.size()), buf.data());
                more = false;
                // Each reply is a series of line items: a tag, a two-byte little-endian length,
                // then the text. For example, the length bytes 0x05 0x00 give a 5-byte line.
                // isc_info_truncated means the buffer filled up and more remains.
                for (size_t i = 0; i < buf.size() && buf[i] != isc_info_end;) {
                    const unsigned char tag = buf[i++];
                    if (tag == isc_info_truncated) {
                        more = true;
                        break;
                    }
                    if (tag != isc_info_svc_line || i + 2 > buf.size()) break;
                    const unsigned len = unsigned(buf[i]) | (unsigned(buf[i + 1]) << 8);
                    i += 2;
                    if (len == 0 || i + len > buf.size()) break;
                    output += QString::fromLocal8Bit(reinterpret_cast<const char*>(buf.data() + i), int(len)) + u'\n';
                    i += len;
                    // Any line received asks for another query, so the loop ends only when a reply
                    // brings no line and no truncation.
                    more = true;
                }
            }
            service->detach(&st);
            service.ended();
        });
    } catch (const db::Error& e) {
        // The engine's own message is preferred over the error's general text. When both are
        // empty, a generic text is returned, so an error never passes as an empty report.
        const QString text = (e.engineText().isEmpty() ? e.text() : e.engineText()).trimmed();
        return text.isEmpty() ? QStringLiteral("a validação terminou com erro") : text;
    }
    // A report of errors on the output, should a version give it there instead.
    if (output.contains(QStringLiteral("Number of"), Qt::CaseInsensitive) && output.contains(QStringLiteral("error"), Qt::CaseInsensitive))
        return output.trimmed();
    return {};
}

// The steps run in a fixed order, and the first failure ends the check with its reason. ok is set
// only when every step passes. Passing no expected counts skips only the last comparison.
Verdict verify(const QString& archive, const QStringList& params, const RowCounts* expected)
{
    Verdict v;
    // A database's worth of disk each: what a killed verification left goes first.
    removeAbandonedWorkFolders();
    QTemporaryDir dir(QDir::tempPath() + u'/' + QLatin1String(kWorkPrefix) + QStringLiteral("XXXXXX"));
    if (!dir.isValid()) {
        v.reason = QStringLiteral("não foi possível criar uma pasta temporária em %1 (%2)").arg(QDir::tempPath(), dir.errorString());
        return v;
    }
    // The lock is taken before anything is written into the folder. Until then the folder has no
    // lock file, which the cleanup also skips.
    const InUse inUse(dir.path());
    const QString copy = dir.filePath(QStringLiteral("BD.GDB"));
    if (!unpack(archive, copy, &v.reason)) return v;
    // This check runs before validation, so a file that is not a database gets a plain reason
    // instead of the engine's error.
    if (safecopy::fileState(copy) == safecopy::FileState::NotADatabase) {
        v.reason = QStringLiteral("BD.GDB dentro de %1 não é um banco de dados").arg(archive);
        return v;
    }
    // Validation runs as the user named in the connection parameters, the same user that then
    // opens the copy.
    const QString report = validate(copy, userOf(params));
    if (!report.isEmpty()) {
        v.reason = QStringLiteral("a validação do banco de dados da cópia encontrou erros: %1").arg(report.simplified());
        return v;
    }
    try {
        db::Database d;
        d.databaseName = copy;
        d.params = params;
        d.connect();
        v.counts = countRows(d);
        d.close();
    } catch (const db::Error& e) {
        v.reason = QStringLiteral("a cópia não abre como banco de dados: %1").arg(e.text().simplified());
        return v;
    }
    // A copy with no user table fails even when there are no expected counts to compare.
    if (v.counts.isEmpty()) {
        v.reason = QStringLiteral("a cópia não tem tabela alguma");
        return v;
    }
    if (expected) {
        const QString diff = differences(*expected, v.counts);
        if (!diff.isEmpty()) {
            v.reason = QStringLiteral("as linhas da cópia não conferem com o banco no momento do congelamento: %1").arg(diff);
            return v;
        }
    }
    v.ok = true;
    return v;
}

// One line per table, "NAME count", in the map's iteration order.
QString describe(const RowCounts& counts)
{
    QString out;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) out += QStringLiteral("%1 %2\n").arg(it.key()).arg(it.value());
    return out;
}

bool hasRunsTable(db::Database& d)
{
    bool found = false;
    db::inTransaction(d, {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("read")}, [&](db::Transaction& t) {
        // The catalog stores the name in upper case and it is compared exactly, so the table must
        // have been created with that name unquoted or in capitals.
        found = !select(t, QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = 'QX_BACKUP_RUNS'")).empty();
    });
    return found;
}

// Returns false and writes nothing when the runs table is absent. Otherwise it inserts one row in
// a nowait transaction; a failure there propagates from inTransaction.
bool recordRun(db::Database& d, const Run& run)
{
    if (!hasRunsTable(d)) return false;
    db::inTransaction(d, {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")}, [&](db::Transaction& t) {
        db::Statement st;
        // The time travels as text the engine reads in its own form.
        st.prepare(&t, QStringLiteral("insert into QX_BACKUP_RUNS (FINISHED_AT, ARCHIVE, SIZE_BYTES, VERIFIED, REASON, COPY_STATUS) "
                                      "values (cast(cast(:FINISHED_AT as varchar(30)) as timestamp), :ARCHIVE, :SIZE_BYTES, "
                                      ":VERIFIED, :REASON, :COPY_STATUS)"));
        // An empty text is stored as null; any other text is cut to 1000 characters.
        auto text = [](const QString& s) { return s.isEmpty() ? db::Value::null() : db::Value::ofText(s.left(1000)); };
        st.execute(&t, st.inputMessage([&](const QString& name) -> db::Value {
            // The time is sent as "yyyy-MM-dd HH:mm:ss" text and cast to a timestamp by the
            // engine, so no timestamp binding is needed.
            if (name == u"FINISHED_AT") return db::Value::ofText(run.finishedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            if (name == u"ARCHIVE") return text(run.archive);
            // A negative size stands for an unknown size and is stored as null.
            if (name == u"SIZE_BYTES") return run.sizeBytes < 0 ? db::Value::null() : db::Value::ofInt(run.sizeBytes);
            if (name == u"VERIFIED") return db::Value::ofInt(run.verified ? 1 : 0);
            if (name == u"REASON") return text(run.reason);
            // Any parameter name not matched above gets copyStatus; COPY_STATUS is the only one
            // left.
            return text(run.copyStatus);
        }));
        st.release();
    });
    return true;
}

// True when the zip opens consistently and has an entry named exactly BD.GDB. Unlike unpack, other
// entries do not disqualify it.
bool holdsDatabase(const QString& file)
{
    int code = 0;
    zip_t* za = zip_open(QFile::encodeName(file).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!za) return false;
    const bool found = zip_name_locate(za, "BD.GDB", ZIP_FL_ENC_RAW) >= 0;
    zip_discard(za);
    return found;
}

// Days outside 1 to kMaxDays, or an invalid time, give an empty plan. The limit is now minus days.
// For example, with 7 days an archive dated 8 days ago is a candidate, and one dated 6 days ago is
// not even listed.
RetentionPlan planRetention(const QString& folder, const QDateTime& now, int days, const QString& justWritten)
{
    RetentionPlan plan;
    if (days < 1 || days > kMaxDays || !now.isValid()) return plan;
    const QDateTime limit = now.addDays(-days);
    if (!limit.isValid()) return plan;
    const QString keep = justWritten.isEmpty() ? QString() : QFileInfo(justWritten).absoluteFilePath();
    const QDir dir(folder);
    std::vector<std::pair<QDateTime, QString>> old;
    // Hidden files are not listed: no archive name begins with a dot.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        // Only names from which archive::timeOf reads a time take part; every other file in the
        // folder is ignored.
        const QDateTime t = archive::timeOf(name);
        if (!t.isValid() || t >= limit) continue;
        const QString path = dir.absoluteFilePath(name);
        // The archive just written is never planned for removal, even when its name's time is old.
        if (path == keep) continue;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0) continue;
        // lstat keeps links, folders and other non-regular entries out of the removal list, naming
        // why each is kept.
        if (!S_ISREG(st.st_mode))
            plan.kept.append({path, QStringLiteral("não é um arquivo comum")});
        else if (st.st_uid != ::geteuid())
            plan.kept.append({path, QStringLiteral("pertence a outro usuário")});
        else if (!holdsDatabase(path))
            plan.kept.append({path, QStringLiteral("não é um arquivo zip com BD.GDB")});
        else
            old.emplace_back(t, path);
    }
    // Oldest first. The stable sort keeps the listing's name order among archives with the same
    // time.
    std::stable_sort(old.begin(), old.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& o : old) plan.remove << o.second;
    return plan;
}

namespace {

// Every byte of in into out; what went wrong, empty when nothing did.
QString copyBytes(int in, int out, const QString& archive, const QString& staging)
{
    QByteArray buf(1 << 20, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), size_t(buf.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return QStringLiteral("não foi possível ler %1 (%2)").arg(archive, errnoText(errno));
        if (n == 0) return {};
        int e = 0;
        if (!writeAll(out, buf.constData(), n, &e)) return writeFailure(staging, e);
    }
}

// The staging file takes the archive's name only once whole, and never over a file that
// appeared meanwhile; a failure removes it.
void nameCopy(const QByteArray& stagingPath, const QString& target)
{
    const QByteArray targetPath = QFile::encodeName(target);
    int renamed = ::renameat2(AT_FDCWD, stagingPath.constData(), AT_FDCWD, targetPath.constData(), RENAME_NOREPLACE);
    if (renamed != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // Filesystems without the no-replace rename (some shares).
        renamed = QFileInfo::exists(target) ? (errno = EEXIST, -1) : ::rename(stagingPath.constData(), targetPath.constData());
    }
    if (renamed != 0) {
        const int e = errno;
        ::unlink(stagingPath.constData());
        throw db::Error(e == EEXIST ? QStringLiteral("já existe um arquivo %1").arg(target)
                                    : QStringLiteral("não foi possível dar o nome %1 à cópia (%2)").arg(target, errnoText(e)));
    }
}

// Read back and compared: the same bytes as an archive proved restorable; a copy that differs is removed.
void checkCopy(const QString& archive, const QString& target)
{
    QFile a(archive), b(target);
    bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.size() == b.size();
    while (same && !a.atEnd()) {
        const QByteArray x = a.read(1 << 20);
        same = !x.isEmpty() && b.read(x.size()) == x;
    }
    if (!same || !b.atEnd()) {
        b.close();
        QFile::remove(target);
        throw db::Error(QStringLiteral("a cópia em %1 não confere com %2 e foi apagada").arg(target, archive));
    }
}

} // namespace

// Returns the target's path. A name already taken in the folder is refused before any bytes are
// copied, and is checked again at the rename.
QString copyElsewhere(const QString& archive, const QString& folder)
{
    if (!QDir().mkpath(folder)) throw db::Error(QStringLiteral("não foi possível criar a pasta %1").arg(folder));
    const QString name = QFileInfo(archive).fileName();
    const QString target = QDir(folder).absoluteFilePath(name);
    // The staging file is hidden and marked, for example ".X.zip.copiando" for X.zip, so the
    // archive's own name never shows a partial copy.
    const QString staging = QDir(folder).absoluteFilePath(u'.' + name + QStringLiteral(".copiando"));
    const QByteArray stagingPath = QFile::encodeName(staging);
    if (QFileInfo::exists(target)) throw db::Error(QStringLiteral("já existe um arquivo %1").arg(target));

    const int in = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (in < 0 || ::fstat(in, &info) != 0) {
        if (in >= 0) ::close(in);
        throw db::Error(QStringLiteral("não foi possível ler %1").arg(archive));
    }
    // A staging file of ours left by a copy that was cut short goes first.
    struct stat old {};
    // Only a regular file owned by this user is removed; any other entry at the staging name makes
    // the exclusive open below fail.
    if (::lstat(stagingPath.constData(), &old) == 0 && S_ISREG(old.st_mode) && old.st_uid == ::geteuid())
        ::unlink(stagingPath.constData());
    const int out = ::open(stagingPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        throw db::Error(writeFailure(staging, e));
    }
    QString problem = copyBytes(in, out, archive, staging);
    ::close(in);
    // The archive's rights, none for others; a share that keeps no rights is left as it is.
    if (problem.isEmpty()) (void)::fchmod(out, info.st_mode & 0770);
    // The data is flushed to disk before the rename, so the final name never points at bytes that
    // were not written.
    if (problem.isEmpty() && ::fsync(out) != 0) problem = writeFailure(staging, errno);
    if (::close(out) != 0 && problem.isEmpty()) problem = writeFailure(staging, errno);
    if (!problem.isEmpty()) {
        ::unlink(stagingPath.constData());
        throw db::Error(problem);
    }
    nameCopy(stagingPath, target);
    // Syncing the folder makes the rename itself last through a crash. A folder that cannot be
    // opened skips this step.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }

    // The byte comparison comes last, once the copy has its final name, and removes the copy when
    // it differs.
    checkCopy(archive, target);
    return target;
}

} // namespace backupcheck
