#include "data/SafeCopy.h"
#include "data/InTransaction.h"
#include "data/Schema.h"
#include "data/SqlText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <algorithm>
#include <exception>
#include <unistd.h>

namespace safecopy {
namespace {

// The header page (page 0) of an ODS 12 file (Firebird 3): its type byte, the page size, the
// format's major version (with the Firebird flag) and minor version, the 16-bit flags word with
// the backup state, and its variable part, whose end is given at kHeaderEnd; the backup
// identifier lives in that part. All little-endian.
constexpr qint64 kPageType = 0;
constexpr unsigned char kHeaderPage = 1;
constexpr qint64 kPageSize = 16;
constexpr qint64 kOdsVersion = 18;
constexpr qint64 kOdsMinor = 64;
constexpr quint16 kFirebirdFlag = 0x8000;
constexpr quint16 kOdsMajorKnown = 12;
constexpr quint16 kOdsMinorKnown = 0;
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

void run(db::Database* d, const QString& sql)
{
    db::inTransaction(*d, db::readCommitted(), [&](db::Transaction& t) { db::executeImmediate(&t, sql); });
}

// Every row of a select, in a transaction of its own (the monitoring tables are read afresh).
std::vector<std::vector<db::Value>> rows(db::Database* d, const QString& sql)
{
    return db::readInTransaction(*d, db::readCommitted(), sql);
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
                                          "current_timestamp) from MON$CONTEXT_VARIABLES v where v.MON$VARIABLE_NAME = ") +
                               sql::literal(QLatin1String(kMark)) + QStringLiteral(" and v.MON$ATTACHMENT_ID <> current_connection"));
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
    rows(d, QStringLiteral("select rdb$set_context('USER_SESSION', ") + sql::literal(QLatin1String(kMark)) +
                QStringLiteral(", cast(current_timestamp as varchar(24)) || ") + sql::literal(u' ' + whoAmI()) +
                QStringLiteral(") from rdb$database"));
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
            run(d, QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ") + sql::number(x.attachment));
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

quint16 word(const char* h, qint64 at) { return quint16(static_cast<unsigned char>(h[at]) | (static_cast<unsigned char>(h[at + 1]) << 8)); }
quint16 flagsOf(const QByteArray& h) { return word(h.constData(), kFlags); }

// Why a header page is not of the format this code was written for; empty when it is.
QString formatProblem(const char* h)
{
    const quint16 version = word(h, kOdsVersion), minor = word(h, kOdsMinor), pageSize = word(h, kPageSize);
    const bool knownSize = pageSize == 4096 || pageSize == 8192 || pageSize == 16384 || pageSize == 32768;
    if (version == (kFirebirdFlag | kOdsMajorKnown) && minor == kOdsMinorKnown && knownSize) return {};
    return QStringLiteral("formato ODS %1.%2, páginas de %3 bytes; este programa copia somente o formato ODS %4.%5 "
                          "(Firebird 3)")
        .arg(version & ~kFirebirdFlag)
        .arg(minor)
        .arg(pageSize)
        .arg(kOdsMajorKnown)
        .arg(kOdsMinorKnown);
}

QByteArray readHeader(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray h = f.read(kHeaderRead);
    if (h.size() < kHeaderData || static_cast<unsigned char>(h[kPageType]) != kHeaderPage) return {};
    return h;
}

} // namespace

bool throughServer(const QString& databaseName)
{
    return !databaseName.startsWith(u'/') && databaseName.contains(u':');
}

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
    const bool serverNamed = std::any_of(out.begin(), out.end(), [](const Login& l) { return throughServer(l.databaseName); });
    if (!serverNamed) add(p.databaseFile, params);
    return out;
}

NotTheDatabase::NotTheDatabase(const QString& file, const QString& database)
    : Refused(QStringLiteral("O arquivo %1 não é o banco de dados em uso (%2): o congelamento feito no banco de dados "
                               "não aparece nele. Corrija a ORIGEM do backup nas configurações; nenhuma cópia foi feita.")
                    .arg(file, database),
                Kind::FileMoved)
{
}

Busy::Busy(const QString& who)
    : Refused(QStringLiteral("O banco de dados está em backup por outra estação (%1) neste momento. Tente novamente "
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

void checkFormat(const QString& file)
{
    const QByteArray h = readHeader(file);
    if (h.isEmpty()) throw Refused(QStringLiteral("O arquivo %1 não é um banco de dados").arg(file));
    const QString problem = formatProblem(h.constData());
    if (!problem.isEmpty())
        throw Refused(QStringLiteral("O arquivo %1 tem um formato de banco de dados que este programa não sabe copiar "
                                       "(%2). Nenhuma cópia foi feita.")
                            .arg(file, problem));
}

bool normalizeHeader(char* data, qint64 offset, qint64 n)
{
    if (offset > kOdsMinor + 1 || offset + n <= kPageType) return true; // past the header's fields
    // The format is read from the very bytes fixed up: they must hold all the fields read.
    if (offset != 0 || n <= kOdsMinor + 1 || !formatProblem(data).isEmpty()) return false;
    // The flags word is little-endian; the state bits are all in its high byte.
    data[kFlags + 1] = char(static_cast<unsigned char>(data[kFlags + 1]) & ~(kBackupMask >> 8));
    return true;
}

Freeze::Freeze(const QString& file, const std::vector<Login>& logins, int staleAfterSeconds) : m_file(file)
{
    checkFormat(file); // before any engine is asked to open a file of another format
    QString lastError;
    for (const Login& login : logins) {
        auto d = std::make_unique<db::Database>();
        d->databaseName = login.databaseName;
        d->params = login.params;
        try {
            d->connect();
        } catch (const db::Error& e) {
            lastError = e.text();
            continue;
        }
        if (holdFreeze(d.get(), staleAfterSeconds)) {
            m_db = std::move(d);
            m_identity = freezeIdentity(file);
            return;
        }
        d->close();
        // Through a server the database in use is the server's: another file is not it.
        if (throughServer(login.databaseName)) throw NotTheDatabase(file, login.databaseName);
        lastError = QStringLiteral("O congelamento do banco de dados %1 não aparece no arquivo %2")
                        .arg(login.databaseName, file);
    }
    throw db::Error(lastError.isEmpty() ? QStringLiteral("Nenhuma conexão ao banco de dados %1").arg(file) : lastError);
}

bool Freeze::holdFreeze(db::Database* d, int staleAfterSeconds) const
{
    const EngineState st = engineState(d);
    // The engine and the file must tell the same: otherwise this name reaches another database.
    if ((st.backup != 0) != (fileState(m_file) != FileState::Normal)) return false;
    if (st.backup != 0) {
        if (!st.seesAll)
            throw db::Error(QStringLiteral("O banco de dados está em modo de backup, e o usuário desta estação não pode "
                                           "ver se outra estação ainda o usa; peça ao administrador que o libere."));
        endWithoutLiveHolder(d, staleAfterSeconds);
        if (fileState(m_file) != FileState::Normal) return false;
    }
    // The engine writes a new backup identifier at each freeze: the file proves it is the one
    // frozen only when it shows the freeze with an identifier it did not have before.
    const QByteArray before = freezeIdentity(m_file);
    // The mark comes first: from the freeze's first moment on, others see who holds it.
    setMark(d);
    try {
        run(d, QStringLiteral("ALTER DATABASE BEGIN BACKUP"));
    } catch (const db::Error&) {
        // Frozen by another workstation in between.
        for (const Holder& x : holders(d))
            if (x.age < staleAfterSeconds) throw Busy(x.who);
        throw;
    }
    if (fileState(m_file) == FileState::Frozen && freezeIdentity(m_file) != before) return true;
    run(d, QStringLiteral("ALTER DATABASE END BACKUP"));
    return false;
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

} // namespace safecopy
