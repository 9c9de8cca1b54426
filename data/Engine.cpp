/*
 * Bridges the program to the database engine's object interface. It opens and closes connections,
 * starts and ends transactions, prepares statements written with named parameters, and moves rows
 * between the engine's packed message buffers and Value objects. Most engine calls on a connection
 * pass through `through`. That path takes the connection's call lock and, for server connections
 * with a wait notice, runs the call on a call thread. It also watches the call against a time
 * limit and turns a cancelled or dropped call into a lost-connection Error. A connection must be
 * made before a transaction starts, and a transaction must be started before a statement is
 * prepared on it; a connection marked lost is made again at the next Transaction::start.
 */
#include "data/Engine.h"
#include "data/Keepalive.h"
#include "data/Dataset.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <iberror.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

using namespace Firebird;

namespace db {

IMaster* master()
{
    // Function-local static: the master interface is fetched once, on first use, and the same
    // pointer is returned to every caller after that.
    static IMaster* m = fb_get_master_interface();
    return m;
}

namespace {

IProvider* provider()
{
    // The dispatcher is obtained once, from the shared master, and serves every attach and create
    // in this file.
    static IProvider* p = master()->getDispatcher();
    return p;
}

constexpr int kJulianOffset = 2400001; // engine dates count days from 17 Nov 1858

// Ten to the power n for n of zero or more; any n below zero leaves the loop unrun and gives 1.
qint64 pow10(int n)
{
    qint64 r = 1;
    while (n-- > 0) r *= 10;
    return r;
}

// Renders an integer stored at a decimal scale as text. For a scale of zero or more it multiplies
// out. For a negative scale it splits the magnitude into whole and fraction parts: -1234 at scale
// -2 gives p = 100, "12" and "34", then "-12.34"; 5 at scale -3 gives "0.005".
QString scaledText(qint64 v, int scale)
{
    if (scale >= 0) return QString::number(v * pow10(scale));
    const qint64 p = pow10(-scale);
    const bool neg = v < 0;
    // The magnitude is taken in unsigned arithmetic, so even the most negative qint64 has a
    // representable absolute value.
    const quint64 a = neg ? quint64(0) - quint64(v) : quint64(v);
    QString s = QString::number(a / quint64(p)) + u'.' +
                QString::number(a % quint64(p)).rightJustified(-scale, u'0');
    return neg ? u'-' + s : s;
}

// An integer at the column's scale from an integer at another scale.
qint64 rescale(qint64 v, int from, int to)
{
    // A larger from scale means fewer decimals in v, so the value is multiplied out: 5 at scale 0
    // to scale -2 becomes 500.
    if (from == to) return v;
    if (from > to) return v * pow10(from - to);
    // Going to fewer decimals divides and rounds half away from zero. 1234 at scale -3 to scale -1
    // gives p = 100, q = 12, r = 34, and since 68 < 100 the result is 12. 1250 gives r = 50, and
    // since 100 >= 100 the result is 13.
    const qint64 p = pow10(to - from);
    const qint64 q = v / p, r = v % p;
    return q + ((2 * std::llabs(r) >= p) ? (v < 0 ? -1 : 1) : 0);
}

Value numberFromText(const QString& t, const QString& column)
{
    const QString s = t.trimmed();
    if (s.isEmpty()) return Value::null();
    // Accepts an optional sign, up to 18 whole digits and up to 18 decimals after a dot or a
    // comma.
    static const QRegularExpression re(QStringLiteral("^([+-]?)(\\d{0,18})(?:[.,](\\d{0,18}))?$"));
    const QRegularExpressionMatch m = re.match(s);
    // A lone sign or separator has neither digit group and is refused, like any other text the
    // pattern does not match.
    if (!m.hasMatch() || (m.captured(2).isEmpty() && m.captured(3).isEmpty()))
        throw Error(QStringLiteral("'%1' não é um valor numérico válido para %2").arg(t, column));
    const QString frac = m.captured(3);
    // The decimals become the low digits and their count the negative scale: "12,5" gives 12 * 10
    // + 5 = 125 at scale -1.
    const qint64 v = m.captured(2).toLongLong() * pow10(int(frac.size())) + frac.toLongLong();
    return Value::ofInt(m.captured(1) == u"-" ? -v : v, -int(frac.size()));
}

// Characters that may continue a parameter name in statement text, and that mark LIKE as part of a
// longer word.
bool identChar(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

} // namespace

QString statusText(const IStatus* status)
{
    // The engine's formatted message is cut to this buffer, then decoded in the local 8-bit
    // encoding and trimmed.
    char buf[2048];
    master()->getUtilInterface()->formatStatus(buf, sizeof buf, const_cast<IStatus*>(status));
    return QString::fromLocal8Bit(buf).trimmed();
}

namespace {

// What the status vector says, by the engine's error codes and the system's error number.
struct Codes {
    // Each engine error code found in the vector, in the order it appears.
    std::vector<intptr_t> gds;
    // The last system error number carried in the vector, or 0 when none was.
    int osError = 0;
    bool has(intptr_t code) const { return std::find(gds.begin(), gds.end(), code) != gds.end(); }
    template <class... C>
    bool any(C... codes) const { return (has(codes) || ...); }
};

// Walks the status vector's tag/value entries until the end tag, stopping after 64 slots
// regardless.
Codes codesOf(const IStatus* status)
{
    Codes c;
    // Read-only use of the vector; the cast only meets the interface's non-const signature.
    const intptr_t* v = const_cast<IStatus*>(status)->getErrors();
    for (int i = 0; v && v[i] != isc_arg_end && i < 64;) {
        const intptr_t tag = v[i];
        if (tag == isc_arg_gds) c.gds.push_back(v[i + 1]);
        else if (tag == isc_arg_unix) c.osError = int(v[i + 1]);
        // A counted string takes three slots (tag, length, pointer); every other tag takes two.
        i += tag == isc_arg_cstring ? 3 : 2;
    }
    return c;
}

// An error's category together with the text shown to the user for it; an empty text means the
// engine's own message is used.
struct Explained {
    Error::Kind kind;
    QString text;
};

QString lostText()
{
    return QStringLiteral("A conexão com o banco de dados caiu ou o servidor não pôde ser alcançado. Verifique a rede "
                          "e se o servidor do banco de dados está ligado, e tente de novo.");
}

// Puts the program's explanation first, then a blank line and the engine's own message as a
// detail.
QString withEngineText(const QString& text, const QString& engine)
{
    return text + QStringLiteral("\n\nDetalhe do banco de dados: ") + engine;
}

// Chooses the first matching category in a fixed order. A lost connection is tested before
// everything else, since it can come with other codes. A missing file is told apart from other I/O
// errors only when the system error is ENOENT, so that test comes before the general I/O one.
Explained explain(const Codes& c)
{
    using K = Error::Kind;
    // connect_reject: a server that accepts the connection and never answers it (stopped, or its
    // answers dropped) is refused by the client library's connect timeout.
    if (c.any(isc_network_error, isc_net_read_err, isc_net_write_err, isc_net_connect_err, isc_conn_lost,
              isc_lost_db_connection, isc_att_shutdown, isc_shutdown, isc_unavailable, isc_connect_reject))
        return {K::ConnectionLost, lostText()};
    // Two transactions touching the same record, whether found at once or after waiting.
    if (c.any(isc_deadlock, isc_update_conflict, isc_lock_conflict, isc_lock_timeout))
        return {K::Conflict, QStringLiteral("Outra estação está alterando, ou acabou de alterar, este mesmo registro. "
                                            "Confira os dados como estão agora e tente de novo.")};
    if (c.any(isc_unique_key_violation, isc_no_dup))
        return {K::RefusedValue, QStringLiteral("Já existe um registro com este mesmo valor, e o banco de dados não "
                                                "aceita repeti-lo. Altere o valor e salve de novo.")};
    if (c.any(isc_not_valid, isc_check_constraint, isc_foreign_key, isc_except, isc_string_truncation, isc_arith_except))
        return {K::RefusedValue, QStringLiteral("O banco de dados recusou um dos valores informados. Confira os campos "
                                                "e salve de novo.")};
    if (c.any(isc_login))
        return {K::LoginRefused, QStringLiteral("O banco de dados recusou o usuário ou a senha da configuração. Peça ao "
                                                "responsável pela rede para conferir o usuário e a senha.")};
    // Disk full or quota reached, judged by the system error number alone.
    if (c.osError == ENOSPC || c.osError == EDQUOT)
        return {K::NotWritable, QStringLiteral("O disco onde fica o banco de dados está cheio. Libere espaço no disco "
                                               "(ou peça ao responsável pela rede) e tente de novo.")};
    if (c.any(isc_read_only_database) || c.osError == EACCES || c.osError == EPERM || c.osError == EROFS)
        return {K::NotWritable, QStringLiteral("O arquivo do banco de dados ou a sua pasta não pode ser gravado. Peça ao "
                                               "responsável pela rede para conferir as permissões do arquivo.")};
    if (c.osError == ENOENT && c.any(isc_io_error))
        return {K::FileMoved, QStringLiteral("O arquivo do banco de dados não foi encontrado no caminho configurado: foi "
                                             "movido, renomeado ou removido. Peça ao responsável pela rede para "
                                             "conferir o caminho.")};
    if (c.any(isc_io_error, isc_io_write_err, isc_io_read_err))
        return {K::NotWritable, QStringLiteral("O banco de dados não pôde ler ou gravar o seu arquivo. Verifique o espaço "
                                               "livre e as permissões do disco, e tente de novo.")};
    // No known code: Error::fromStatus then shows the engine's text as it is.
    return {K::Other, {}};
}

} // namespace

// Builds an Error that always keeps the raw engine text as its engine text. The shown message is
// either that same text or the explanation followed by it.
Error Error::fromStatus(const IStatus* status)
{
    const QString engine = statusText(status);
    const Explained e = explain(codesOf(status));
    if (e.text.isEmpty()) return Error(engine, Kind::Other, engine);
    return Error(withEngineText(e.text, engine), e.kind, engine);
}

namespace {
// The call in progress on a connection, watched while it runs; ended whichever way it returns.
class Watched {
public:
    // Only a connection with an attachment has a slot to watch; otherwise the object does nothing.
    Watched(Database* db, IAttachment* att)
        : m_slot(db && att ? db->serverCalls() : nullptr)
    {
        if (m_slot) m_slot->begin(att);
    }
    ~Watched()
    {
        // Ends the watch on every normal or exceptional exit, unless cancelled() already took the
        // slot.
        if (m_slot) m_slot->end();
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    // Ends the watch; true when the call was cancelled (its limit reached, or stopped by the user).
    bool cancelled()
    {
        // The slot is taken out first, so the destructor does not end it a second time.
        calls::Slot* s = std::exchange(m_slot, nullptr);
        return s && s->end();
    }

private:
    // Null when nothing is watched or the watch has already ended.
    calls::Slot* m_slot;
};

// Runs an engine call made through db's connection (att: the attachment it goes through, the
// connection's own unless given). Through a server the call is bounded in time, and one that was
// cancelled for it fails as a lost connection: what it was doing has not happened, and the
// connection is closed so that the server undoes its transaction. A failure that finds the
// connection gone marks it lost before the error goes on to the caller.
template <class F>
decltype(auto) watchedCall(Database* db, IAttachment* att, F&& f)
{
    // The connection's own recursive mutex keeps its calls one at a time, and the same thread may
    // take it again. Without a database no lock is taken.
    std::unique_lock<std::recursive_mutex> turn;
    if (db) turn = std::unique_lock(db->callsInTurn());
    Watched watch(db, att);
    try {
        // guarded turns an engine exception into an Error, which is what the handler below
        // expects.
        return guarded(std::forward<F>(f));
    } catch (const Error& e) {
        // A cancelled watch can exist only with both db and att set, so both are used here without
        // checks.
        if (watch.cancelled()) {
            Status st;
            try {
                // Aborts what remains of the call on the server, so the connection is left with no
                // work in progress before it is marked lost.
                att->cancelOperation(&st, fb_cancel_abort);
            } catch (const FbException&) {
                // closed already
            }
            db->markLost();
            throw Error::waitEnded(withEngineText(lostText(), e.engineText()), e.engineText());
        }
        // A connection-kind error that was not a cancellation still marks the connection lost, so
        // the next Transaction::start makes it again.
        if (e.connectionLost() && db) db->markLost();
        throw;
    }
}

// Through a connection with a call thread, the call runs there while this thread waits.
template <class F>
auto through(Database* db, F&& f, IAttachment* att = nullptr)
{
    // The database's current attachment is used unless the caller passed one, as close does with a
    // handle it has already moved out.
    if (!att && db && db->connected()) att = db->attachment();
    calls::CallThread* thread = db && att ? db->callThread() : nullptr;
    // No call thread (local file, no wait notice, or no attachment): the call runs here under the
    // same watch and lock.
    if (!thread) return watchedCall(db, att, std::forward<F>(f));
    const QString& server = db->serverName();
    // Only the application's main thread gets a notice; a call from another thread runs without
    // one.
    calls::WaitNotice* notice = db->noticeHere();
    using R = decltype(watchedCall(db, att, f));
    if constexpr (std::is_void_v<R>) {
        // The lambdas capture by reference, which relies on run returning only after the call has
        // finished on the call thread.
        thread->run([&] { watchedCall(db, att, f); }, notice, server, *db->serverCalls());
    } else {
        // The result lives in an optional, so a return type that cannot be default-constructed can
        // still be carried back from the other thread.
        std::optional<std::decay_t<R>> r;
        thread->run([&] { r.emplace(watchedCall(db, att, f)); }, notice, server, *db->serverCalls());
        return std::move(*r);
    }
}
} // namespace

calls::WaitNotice* Database::noticeHere() const
{
    const QCoreApplication* app = QCoreApplication::instance();
    // The notice belongs to the application's main thread; any other thread, or no application
    // object at all, gets null.
    return app && QThread::currentThread() == app->thread() ? waitNotice : nullptr;
}

calls::CallThread* Database::callThread()
{
    // A call thread exists only for a connection to a server (m_bounded) with a wait notice set.
    // It is created on the first request and then kept for later calls.
    if (!m_bounded || !waitNotice) return nullptr;
    if (!m_callThread) m_callThread = std::make_unique<calls::CallThread>();
    return m_callThread.get();
}

// ---- values ---------------------------------------------------------------

QString Value::asText() const
{
    switch (kind) {
    case Null: return {};
    // Numbers keep their decimal scale in the text, e.g. 1250 at scale -2 reads "12.50".
    case Int: return scaledText(i, scale);
    case Float: return QString::number(f);
    case Text: return text;
    case Date: return date.toString(QStringLiteral("dd/MM/yyyy"));
    }
    // Reached only for a kind not listed above.
    return {};
}

qint64 Value::asInteger() const
{
    switch (kind) {
    case Null: return 0;
    // A scaled integer is rounded half away from zero to a whole number, so 12.50 (1250 at scale
    // -2) gives 13.
    case Int: return rescale(i, scale, 0);
    case Float: return qint64(std::llround(f));
    case Text: {
        bool ok = false;
        const qint64 v = text.trimmed().toLongLong(&ok);
        if (!ok) throw Error(QStringLiteral("'%1' não é um número inteiro válido").arg(text));
        return v;
    }
    case Date: throw Error(QStringLiteral("Uma data não pode ser lida como número"));
    }
    return 0;
}

QDate Value::asDate() const
{
    switch (kind) {
    case Date: return date;
    // Text is parsed in the dd/MM/yyyy form. A blank or mask-only text gives a null Value, whose
    // date is an invalid QDate.
    case Text: return dateFromText(text).date;
    case Null: return {};
    // Int and Float values are refused as dates.
    default: throw Error(QStringLiteral("'%1' não é uma data válida").arg(asText()));
    }
}

Value dateFromText(const QString& text)
{
    QString bare = text;
    // Spaces, slashes and underscores are removed only to tell an empty input mask such as
    // "__/__/____" from a real entry. That case gives null rather than an error.
    bare.remove(u' ').remove(u'/').remove(u'_');
    if (bare.isEmpty()) return Value::null();
    const QString t = text.trimmed();
    const QStringList parts = t.split(u'/');
    // Exactly three slash-separated parts, day first, are accepted; anything else falls through to
    // the error.
    if (parts.size() == 3) {
        bool okD = false, okM = false, okY = false;
        const int d = parts[0].trimmed().toInt(&okD);
        const int m = parts[1].trimmed().toInt(&okM);
        int y = parts[2].trimmed().toInt(&okY);
        // A year of one or two digits is put in a century: 24 becomes 2024, and 50 becomes 1950.
        // So "5/3/24" reads as 5 March 2024.
        if (okY && parts[2].trimmed().size() <= 2) y += (y < 50 ? 2000 : 1900);
        const QDate date(y, m, d);
        // QDate rejects impossible days, such as 31/02.
        if (okD && okM && okY && date.isValid()) return Value::ofDate(date);
    }
    throw Error(QStringLiteral("'%1' não é uma data válida").arg(text));
}

// ---- messages ---------------------------------------------------------------

Layout Layout::from(IMessageMetadata* meta)
{
    Layout l;
    Status st;
    guarded([&] {
        const unsigned n = meta->getCount(&st);
        l.columns.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            Column c;
            const char* alias = meta->getAlias(&st, i);
            const char* field = meta->getField(&st, i);
            // The alias is preferred, so a renamed select column is found by its alias; a column
            // without one keeps its field name.
            c.name = QString::fromLatin1(alias && *alias ? alias : field);
            c.type = meta->getType(&st, i);
            c.subType = meta->getSubType(&st, i);
            c.length = meta->getLength(&st, i);
            c.scale = meta->getScale(&st, i);
            // Offsets locate each value and its null indicator inside one message buffer of
            // l.length bytes, which encode and decode rely on.
            c.offset = meta->getOffset(&st, i);
            c.nullOffset = meta->getNullOffset(&st, i);
            l.columns.push_back(c);
        }
        l.length = meta->getMessageLength(&st);
    });
    return l;
}

// Case-insensitive lookup returning the first match, or -1 when no column has that name.
int Layout::indexOf(const QString& name) const
{
    for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0) return int(i);
    return -1;
}

// Reads one column out of a message buffer laid out by Layout::from. The two-byte indicator is
// checked first, and any nonzero value means null.
Value decode(const Column& c, const unsigned char* msg)
{
    short ind;
    std::memcpy(&ind, msg + c.nullOffset, sizeof ind);
    if (ind != 0) return Value::null();
    const unsigned char* p = msg + c.offset;
    switch (c.type) {
    case SQL_VARYING: {
        unsigned short len;
        // A varying text starts with a two-byte length, followed by that many bytes.
        std::memcpy(&len, p, sizeof len);
        return Value::ofText(QString::fromLatin1(reinterpret_cast<const char*>(p) + 2, len));
    }
    case SQL_TEXT: {
        unsigned len = c.length;
        while (len > 0 && p[len - 1] == ' ') --len;
        return Value::ofText(QString::fromLatin1(reinterpret_cast<const char*>(p), len));
    }
    case SQL_SHORT: { qint16 v; std::memcpy(&v, p, sizeof v); return Value::ofInt(v, c.scale); }
    case SQL_LONG: { qint32 v; std::memcpy(&v, p, sizeof v); return Value::ofInt(v, c.scale); }
    case SQL_INT64: { qint64 v; std::memcpy(&v, p, sizeof v); return Value::ofInt(v, c.scale); }
    // A boolean comes back as the integer 1 or 0.
    case SQL_BOOLEAN: return Value::ofInt(*p ? 1 : 0);
    case SQL_FLOAT: { float v; std::memcpy(&v, p, sizeof v); Value x; x.kind = Value::Float; x.f = v; return x; }
    case SQL_DOUBLE: { double v; std::memcpy(&v, p, sizeof v); Value x; x.kind = Value::Float; x.f = v; return x; }
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP: {
        qint32 v;
        std::memcpy(&v, p, sizeof v);
        // Only the first four bytes, the day count, are read, so a timestamp's time of day is
        // dropped.
        return Value::ofDate(QDate::fromJulianDay(qint64(v) + kJulianOffset));
    }
    // An unsupported column type shows as a placeholder text instead of failing the whole row.
    default: return Value::ofText(QStringLiteral("(?)"));
    }
}

void setNull(const Column& c, unsigned char* msg)
{
    // Only the indicator is written; the value's bytes are left as they were.
    const short ind = -1;
    std::memcpy(msg + c.nullOffset, &ind, sizeof ind);
}

namespace {

// A date is no number: refused before any number column is written.
void needNumber(const Column& c, const Value& v)
{
    if (v.kind == Value::Date) throw Error(QStringLiteral("Uma data não cabe no campo numérico %1").arg(c.name));
}

void encodeText(const Column& c, unsigned char* p, const Value& v)
{
    // Any value kind is written through its text form, e.g. an Int at scale -2 as "12.50".
    const QString text = v.asText();
    // The connection's character set is ISO8859_1: a character beyond it would reach the
    // database as "?", a changed text nobody typed.
    for (const QChar ch : text)
        if (ch.unicode() > 0xFF)
            throw Error(QStringLiteral("O texto '%1' tem caracteres que o banco de dados não pode guardar%2")
                            .arg(text, c.name.isEmpty() ? QString() : QStringLiteral(" no campo ") + c.name));
    const QByteArray bytes = text.toLatin1();
    // The limit is counted in bytes after Latin-1 conversion, which is one byte per character once
    // the check above has passed.
    if (unsigned(bytes.size()) > c.length)
        throw Error(QStringLiteral("O valor '%1' excede o tamanho de %2 caracteres%3")
                        .arg(v.asText()).arg(c.length)
                        .arg(c.name.isEmpty() ? QString() : QStringLiteral(" do campo ") + c.name));
    if (c.type == SQL_VARYING) {
        // The length fits in two bytes because it was just checked against the column length.
        const unsigned short len = static_cast<unsigned short>(bytes.size());
        std::memcpy(p, &len, sizeof len);
        std::memcpy(p + 2, bytes.constData(), len);
    } else {
        // Fixed-length text is space-padded to the full column width, matching what decode trims.
        std::memset(p, ' ', c.length);
        std::memcpy(p, bytes.constData(), size_t(bytes.size()));
    }
}

void encodeInteger(const Column& c, unsigned char* p, const Value& v)
{
    needNumber(c, v);
    // A float is scaled to the column and rounded: 3.14159 into scale -2 becomes 314.159, then
    // 314. An integer is rescaled from its own scale to the column's.
    const qint64 n = v.kind == Value::Float ? qint64(std::llround(v.f * double(pow10(-c.scale))))
                                            : rescale(v.i, v.scale, c.scale);
    if (c.type == SQL_SHORT) {
        // Range checks run after scaling, so 400.00 into a SMALLINT at scale -2 is tested as 40000
        // and refused.
        if (n < INT16_MIN || n > INT16_MAX) throw Error(QStringLiteral("Valor fora da faixa do campo %1").arg(c.name));
        const qint16 x = qint16(n);
        std::memcpy(p, &x, sizeof x);
    } else if (c.type == SQL_LONG) {
        if (n < INT32_MIN || n > INT32_MAX) throw Error(QStringLiteral("Valor fora da faixa do campo %1").arg(c.name));
        const qint32 x = qint32(n);
        std::memcpy(p, &x, sizeof x);
    } else if (c.type == SQL_BOOLEAN) {
        *p = n != 0;
    } else {
        // Anything else reaching this function is an INT64 column, stored as eight bytes.
        std::memcpy(p, &n, sizeof n);
    }
}

void encodeFloat(const Column& c, unsigned char* p, const Value& v)
{
    needNumber(c, v);
    // A scaled integer becomes its decimal value: 125 at scale -1 gives 12.5.
    const double d = v.kind == Value::Float ? v.f : double(v.i) / double(pow10(-v.scale));
    if (c.type == SQL_FLOAT) {
        const float x = float(d);
        std::memcpy(p, &x, sizeof x);
    } else {
        std::memcpy(p, &d, sizeof d);
    }
}

void encodeDate(const Column& c, unsigned char* p, const Value& v)
{
    // By here a text has already been parsed by encode, so only a real date is accepted.
    if (v.kind != Value::Date) throw Error(QStringLiteral("'%1' não é uma data válida").arg(v.asText()));
    const qint32 days = qint32(v.date.toJulianDay() - kJulianOffset);
    std::memcpy(p, &days, sizeof days);
    // A timestamp is written as midnight of that day: the four bytes after the day count are
    // zeroed.
    if (c.type == SQL_TIMESTAMP) std::memset(p + 4, 0, 4);
}

} // namespace

void encode(const Column& c, unsigned char* msg, const Value& in)
{
    // A copy, because a text may be replaced below by its parsed value.
    Value v = in;
    // A text for a date or number column is read in the program's own forms.
    if (v.kind == Value::Text) {
        // A blank or mask-only text parses to null, so it reaches the null branch below instead of
        // failing.
        if (c.type == SQL_TYPE_DATE || c.type == SQL_TIMESTAMP) v = dateFromText(v.text);
        else if (c.type == SQL_SHORT || c.type == SQL_LONG || c.type == SQL_INT64 || c.type == SQL_FLOAT ||
                 c.type == SQL_DOUBLE || c.type == SQL_BOOLEAN)
            v = numberFromText(v.text, c.name);
    }
    // A null value only sets the indicator and leaves the value bytes untouched.
    if (v.isNull()) {
        setNull(c, msg);
        return;
    }
    const short notNull = 0;
    unsigned char* p = msg + c.offset;
    switch (c.type) {
    case SQL_VARYING:
    case SQL_TEXT: encodeText(c, p, v); break;
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
    case SQL_BOOLEAN: encodeInteger(c, p, v); break;
    case SQL_FLOAT:
    case SQL_DOUBLE: encodeFloat(c, p, v); break;
    case SQL_TYPE_DATE:
    case SQL_TIMESTAMP: encodeDate(c, p, v); break;
    default: throw Error(QStringLiteral("Tipo de dado não suportado no campo %1").arg(c.name));
    }
    // The indicator is cleared only after the value was written, so a throw above leaves it as it
    // was.
    std::memcpy(msg + c.nullOffset, &notNull, sizeof notNull);
}

// ---- statement text -----------------------------------------------------------

ParsedSql parseSql(const QString& text)
{
    // Rewrites named parameters into the engine's positional markers and records their names. Each
    // :name becomes "?" in order, and occurrences keeps every use. For example, "WHERE A = :id OR
    // B = :Id" gives "WHERE A = ? OR B = ?", with occurrences [ID, ID] and names [ID].
    ParsedSql out;
    QString sql;
    sql.reserve(text.size() + 16);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = text[i];
        // Text between quotes is copied unchanged, so a colon inside a literal is never taken for
        // a parameter.
        if (c == u'\'' || c == u'"') { // literal or quoted name, copied whole
            qsizetype j = i + 1;
            while (j < n) {
                if (text[j] == c) {
                    // A doubled quote stands for one quote character and does not end the literal.
                    // An unclosed literal runs to the end of the text.
                    if (j + 1 < n && text[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            sql += text.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            // A line comment is copied up to its newline, and the newline itself is copied in the
            // next pass.
            const qsizetype j = text.indexOf(u'\n', i);
            const qsizetype end = j < 0 ? n : j;
            sql += text.mid(i, end - i);
            i = end;
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            const qsizetype j = text.indexOf(QStringLiteral("*/"), i + 2);
            const qsizetype end = j < 0 ? n : j + 2;
            sql += text.mid(i, end - i);
            i = end;
        } else if (c == u':' && i + 1 < n && (text[i + 1].isLetter() || text[i + 1] == u'_')) {
            qsizetype j = i + 1;
            while (j < n && identChar(text[j])) ++j;
            // Names are upper-cased, so :id and :Id refer to the same parameter.
            const QString name = text.mid(i + 1, j - i - 1).toUpper();
            out.occurrences.push_back(name);
            if (std::find(out.names.begin(), out.names.end(), name) == out.names.end()) out.names.push_back(name);
            QString before = sql;
            while (!before.isEmpty() && before.back().isSpace()) before.chop(1);
            // LIKE counts only as a whole word before the marker, so a name ending in LIKE does
            // not trigger the cast; the check looks at the character just before the four letters.
            const bool likePattern = before.endsWith(QStringLiteral("LIKE"), Qt::CaseInsensitive) &&
                                     (before.size() == 4 || !identChar(before[before.size() - 5]));
            // After LIKE, the marker is wrapped in a cast to a 1024-character VARCHAR instead of a
            // bare "?".
            sql += likePattern ? QStringLiteral("CAST(? AS VARCHAR(1024))") : QStringLiteral("?");
            i = j;
        } else {
            sql += c;
            ++i;
        }
    }
    // Characters beyond Latin-1 cannot be kept in the statement bytes.
    out.sql = sql.toLatin1();
    return out;
}

// ---- connection ---------------------------------------------------------------

namespace {
void fillDpb(IXpbBuilder* dpb, ThrowStatusWrapper* st, const QStringList& params)
{
    // Every string of the block is UTF-8, the file name included (it is given as UTF-8 below):
    // otherwise the client library reads them in the system's locale, and a password or a user
    // name with a character beyond it is refused before it reaches the server.
    dpb->insertTag(st, isc_dpb_utf8_filename);
    // Each entry is "name=value" with a case-insensitive name. An entry with no '=' is taken whole
    // as the name, with an empty value.
    for (const QString& p : params) {
        const qsizetype eq = p.indexOf(u'=');
        const QString name = p.left(eq).trimmed().toLower();
        const QByteArray value = (eq < 0 ? QString() : p.mid(eq + 1)).toUtf8();
        if (name == u"user_name") dpb->insertString(st, isc_dpb_user_name, value.constData());
        else if (name == u"password") dpb->insertString(st, isc_dpb_password, value.constData());
        else if (name == u"lc_ctype") dpb->insertString(st, isc_dpb_lc_ctype, value.constData());
        else if (name == u"sql_role_name") dpb->insertString(st, isc_dpb_sql_role_name, value.constData());
        else throw Error(QStringLiteral("Parâmetro de conexão desconhecido: %1").arg(p));
    }
}
} // namespace

Database::Database() = default;

Database::~Database()
{
    // close can throw, and an exception must not leave a destructor.
    try {
        close();
    } catch (const Error&) {
        // Nothing to tell anyone at destruction time.
    }
}

IAttachment* Database::attachment() const
{
    if (!m_att) throw Error(QStringLiteral("Banco de dados não conectado"));
    return m_att.get();
}

void Database::connect()
{
    // Calling connect while already connected does nothing.
    if (m_att) return;
    const bool toServer = remote();
    // What a new connection needs, copied: its attempt may outlive a wait the user stopped.
    auto attach = [params = params, dialect = sqlDialect, toServer, name = databaseName.toUtf8()]() -> IAttachment* {
        Status st;
        return guarded([&] {
            // The parameter block is built fresh for each attempt inside the copied lambda, so
            // nothing of this object is touched from it.
            Ref<IXpbBuilder> dpb(master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
            fillDpb(dpb.get(), &st, params);
            dpb->insertInt(&st, isc_dpb_sql_dialect, dialect);
            if (toServer) {
                // Rows of text compress several times over: through a server, the client asks for
                // compression, which the server grants only where its own WireCompression allows it.
                dpb->insertString(&st, isc_dpb_config, "WireCompression = true");
                // No attachment exists yet for the watchdog to cancel: the client library's own
                // timeout bounds the wait for a server that takes the connection and never answers.
                const auto limit = std::chrono::ceil<std::chrono::seconds>(calls::limit());
                // The limit is rounded up to whole seconds and is never below 1: a limit of 2.3 s
                // gives 3.
                dpb->insertInt(&st, isc_dpb_connect_timeout, int(std::max<qint64>(limit.count(), 1)));
            }
            return provider()->attachDatabase(&st, name.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        });
    };
    // On the window's thread a server that does not answer is waited for in the notice, as any call.
    m_serverName = toServer ? calls::serverOf(databaseName) : QString();
    if (calls::WaitNotice* notice = toServer ? noticeHere() : nullptr) {
        // A null attachment means the wait ended before the attempt completed.
        IAttachment* att = calls::attachWaiting(attach, notice, m_serverName);
        if (!att) throw Error::waitEnded(lostText());
        m_att.reset(att);
    } else {
        m_att.reset(attach());
    }
    // Only server connections get call threads and watched time limits later on.
    m_bounded = toServer;
    // Each new connection gets a new generation number, and a statement records it when prepared,
    // so one made on an earlier connection can be told apart.
    ++m_generation;
    file.remember(databaseName);
    if (!DatabaseFile::isLocal(databaseName)) keepalive::tighten(); // a server gone silent is found in under a minute
}

bool Database::remote() const
{
    // "host:/path", "host/port:path", "inet://host/path": a colon after more than one character
    // before it (a drive letter is one character).
    const QString n = databaseName.trimmed();
    // indexOf gives -1 when there is no colon. That, like a colon at position 1 (a drive letter),
    // is local: "C:\\data\\x.fdb" is local, while "srv:/data/x.fdb" is remote.
    const qsizetype colon = n.indexOf(u':');
    return colon > 1 || n.startsWith(QStringLiteral("inet"), Qt::CaseInsensitive);
}

void Database::close()
{
    // An open default transaction is committed before disconnecting; if the commit fails, its
    // handle is dropped without a word to the engine.
    if (defaultTransaction && defaultTransaction->active()) {
        try {
            defaultTransaction->commit();
        } catch (const Error&) {
            defaultTransaction->forget();
        }
    }
    file.forget();
    if (!m_att) return;
    // m_att is emptied before the detach, so the object counts as disconnected even if the detach
    // throws.
    Ref<IAttachment> att = std::move(m_att);
    if (m_lost) return; // nothing to tell a server that is gone; the owner lets the handle go
    Status st;
    // A detach the engine refuses (the connection is gone) still ends the handle, by the owner.
    through(this, [&] { att->detach(&st); }, att.get());
    // Marked as ended only after a detach the engine accepted.
    att.ended();
}

void Database::reconnect()
{
    // A transaction still counted as active would hold a handle from the dead connection, so no
    // new connection is made under it.
    if (m_activeTransactions > 0)
        throw Error(QStringLiteral("A conexão com o banco de dados caiu e ainda há uma transação aberta nela; tente de novo."),
                    Error::Kind::ConnectionLost);
    // A program ending by a signal makes no new connection: it would wait for a server that
    // may not answer, and there is nothing left to do with it.
    if (calls::stopping()) throw Error::waitEnded(lostText());
    m_att.reset(); // gone with its server: let go without a word to it
    file.forget();
    // Cleared before the attempt, so connect runs as for a fresh connection; the catch below sets
    // it again on any failure.
    m_lost = false;
    try {
        try {
            connect();
        } catch (const Error& e) {
            // A refused login gets one more try, with credentials taken again from currentLogin.
            // This happens only when that callback exists and returns something non-empty that
            // differs from the current parameters.
            const QStringList fresh = e.kind() == Error::Kind::LoginRefused && currentLogin ? currentLogin() : QStringList();
            if (fresh.isEmpty() || fresh == params) throw;
            params = fresh;
            connect();
        }
    } catch (...) {
        m_lost = true;
        throw;
    }
}

// Creates a new database file with dialect 3, the given page size and character set, then detaches
// at once; it is not left connected.
void Database::create(const QString& path, const QStringList& params, const QString& charset, int pageSize)
{
    Status st;
    guarded([&] {
        Ref<IXpbBuilder> dpb(master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
        fillDpb(dpb.get(), &st, params);
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&st, isc_dpb_page_size, pageSize);
        dpb->insertString(&st, isc_dpb_set_db_charset, charset.toLatin1().constData());
        const QByteArray name = path.toUtf8();
        Ref<IAttachment> att(
            provider()->createDatabase(&st, name.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
        att->detach(&st);
        att.ended();
    });
}

// ---- transaction ----------------------------------------------------------------

Transaction::~Transaction()
{
    // A handle still held here means the transaction was counted active and never ended, so the
    // count is corrected.
    if (m_db && m_tra) --m_db->m_activeTransactions;
    if (m_db && m_db->defaultTransaction == this) m_db->defaultTransaction = nullptr;
    // Every dataset still attached is told the transaction is gone, so none keeps a pointer to it.
    for (Dataset* ds : m_datasets) ds->transactionGone();
}

ITransaction* Transaction::handle() const
{
    if (!m_tra) throw Error(QStringLiteral("Transação não ativa"));
    return m_tra.get();
}

void Transaction::start()
{
    // Starting an already started transaction does nothing.
    if (m_tra) return;
    // A connection found gone is made again here, where nothing of it is in use: no dataset
    // is open on a transaction that is not active.
    if (m_db->lost()) m_db->reconnect();
    IAttachment* att = m_db->attachment();
    Status st;
    through(m_db, [&] {
        Ref<IXpbBuilder> tpb(master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0));
        // Each parameter names one transaction option, case-insensitively; an unknown one fails
        // before any transaction is started.
        for (const QString& p : params) {
            const QString n = p.trimmed().toLower();
            if (n == u"read_committed") tpb->insertTag(&st, isc_tpb_read_committed);
            else if (n == u"rec_version") tpb->insertTag(&st, isc_tpb_rec_version);
            else if (n == u"no_rec_version") tpb->insertTag(&st, isc_tpb_no_rec_version);
            else if (n == u"nowait") tpb->insertTag(&st, isc_tpb_nowait);
            else if (n == u"wait") tpb->insertTag(&st, isc_tpb_wait);
            else if (n == u"concurrency") tpb->insertTag(&st, isc_tpb_concurrency);
            else if (n == u"consistency") tpb->insertTag(&st, isc_tpb_consistency);
            else if (n == u"read") tpb->insertTag(&st, isc_tpb_read);
            else if (n == u"write") tpb->insertTag(&st, isc_tpb_write);
            else throw Error(QStringLiteral("Parâmetro de transação desconhecido: %1").arg(p));
        }
        m_tra.reset(att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st)));
    });
    // Counted only after the engine started it; a failure above leaves the count unchanged.
    ++m_db->m_activeTransactions;
}

void Transaction::commitRetaining()
{
    Status st;
    // Commits the work but keeps the same handle and transaction open, so the active count is not
    // touched.
    through(m_db, [&] { handle()->commitRetaining(&st); });
}

void Transaction::endDatasets()
{
    // The list is copied, so a dataset that detaches itself while being told does not disturb the
    // loop.
    const std::vector<Dataset*> list = m_datasets;
    for (Dataset* ds : list) ds->transactionEnded();
}

void Transaction::end(bool commit)
{
    // Datasets are told first, even when there is no handle to end.
    endDatasets();
    if (!m_tra) return;
    // The count drops before the engine call, so a failing commit still leaves the transaction
    // counted as ended, with its handle moved out.
    --m_db->m_activeTransactions;
    Ref<ITransaction> tra = std::move(m_tra);
    // A rollback on a connection that is gone has happened already, on the server, with the
    // connection: here only the handle goes. A commit that cannot be done fails.
    if (m_db->lost() && !commit) return;
    Status st;
    // An end the engine could not be told of (connection lost) ends the handle all the same.
    try {
        through(m_db, [&] { commit ? tra->commit(&st) : tra->rollback(&st); });
    } catch (const Error& e) {
        // A rollback that fails because the connection is gone ends as if done; any other failure,
        // and every failed commit, reaches the caller.
        if (commit || !e.connectionLost()) throw;
        return;
    }
    tra.ended();
}

void Transaction::rollback() { end(false); }
void Transaction::commit() { end(true); }

void Transaction::forget()
{
    if (m_tra) --m_db->m_activeTransactions;
    // Drops the handle without telling the engine, for a transaction whose end cannot be done.
    m_tra.reset();
}

void Transaction::attach(Dataset* ds)
{
    // A dataset is listed once, however many times it attaches.
    if (std::find(m_datasets.begin(), m_datasets.end(), ds) == m_datasets.end()) m_datasets.push_back(ds);
}

void Transaction::detach(Dataset* ds) { std::erase(m_datasets, ds); }

// ---- statements ------------------------------------------------------------------

Statement::~Statement() { release(); }

// Metadata and statement handles are dropped together, leaving the statement unprepared.
void Statement::release()
{
    m_inMeta.reset();
    m_outMeta.reset();
    m_stmt.reset();
}

void Statement::prepare(Transaction* tra, const QString& text)
{
    // Any earlier preparation is dropped first, so a failed prepare never leaves the old statement
    // in place.
    release();
    m_parsed = parseSql(text);
    IAttachment* att = tra->database()->attachment();
    // Remembers which connection the statement was prepared on.
    m_generation = tra->database()->generation();
    ITransaction* t = tra->handle();
    Status st;
    try {
        through(tra->database(), [&] {
            m_stmt.reset(att->prepare(&st, t, 0, m_parsed.sql.constData(), unsigned(tra->database()->sqlDialect),
                                      IStatement::PREPARE_PREFETCH_METADATA));
            m_inMeta.reset(m_stmt->getInputMetadata(&st));
            m_outMeta.reset(m_stmt->getOutputMetadata(&st));
        });
        // The layouts are read outside the call path, from metadata already fetched with the
        // prepare.
        m_in = Layout::from(m_inMeta.get());
        m_out = Layout::from(m_outMeta.get());
    } catch (...) {
        release(); // half prepared is not prepared
        throw;
    }
}

std::vector<unsigned char> Statement::inputMessage(const std::function<Value(const QString&)>& valueOf) const
{
    // The buffer is zero-filled and sized to the input message.
    std::vector<unsigned char> buf(m_in.length, 0);
    // Markers are positional, so the k-th input column gets the value of the k-th named
    // occurrence; a repeated name is encoded once per use. The loop stops at the shorter of the
    // two lists.
    for (size_t k = 0; k < m_in.columns.size() && k < m_parsed.occurrences.size(); ++k) {
        const Value v = valueOf(m_parsed.occurrences[k]);
        Column col = m_in.columns[k];
        // The parameter's name replaces the column name, so errors name the parameter the caller
        // knows.
        col.name = m_parsed.occurrences[k];
        encode(col, buf.data(), v);
    }
    return buf;
}

quint64 Statement::execute(Transaction* tra, const std::vector<unsigned char>& in, unsigned char* out)
{
    Status st;
    return through(tra->database(), [&] {
        // An empty input buffer is passed as null, for a statement without parameters. The output
        // message is used only when a buffer is given.
        m_stmt->execute(&st, tra->handle(), m_inMeta.get(), in.empty() ? nullptr : const_cast<unsigned char*>(in.data()),
                        out ? m_outMeta.get() : nullptr, out);
        // Read inside the same call, so the count is the one for this execution.
        return m_stmt->getAffectedRecords(&st);
    });
}

void Statement::run(Transaction* tra, const std::vector<unsigned char>& in, unsigned char* out)
{
    Status st;
    through(tra->database(), [&] {
        m_stmt->execute(&st, tra->handle(), m_inMeta.get(), in.empty() ? nullptr : const_cast<unsigned char*>(in.data()),
                        out ? m_outMeta.get() : nullptr, out);
    });
}

// The cursor gets the row length so it can batch its fetches when the connection has a call
// thread.
Cursor Statement::openCursor(Transaction* tra, const std::vector<unsigned char>& in)
{
    Status st;
    return Cursor(through(tra->database(),
                          [&] {
                              return m_stmt->openCursor(&st, tra->handle(), m_inMeta.get(),
                                                        in.empty() ? nullptr : const_cast<unsigned char*>(in.data()),
                                                        m_outMeta.get(), 0);
                          }),
                  tra->database(), m_out.length);
}

std::vector<std::vector<Value>> Statement::readAll(Transaction* tra, const std::vector<unsigned char>& in)
{
    // The cursor is opened with the prepared output layout, and every row is decoded by it.
    Cursor rs = openCursor(tra, in);
    std::vector<unsigned char> row(m_out.length);
    std::vector<std::vector<Value>> out;
    while (rs.fetch(row.data())) {
        std::vector<Value> r;
        for (const Column& c : m_out.columns) r.push_back(decode(c, row.data()));
        out.push_back(std::move(r));
    }
    rs.close();
    return out;
}

namespace {
// One hand-over to the call thread is made per this many rows.
constexpr size_t kBatchRows = 64; // one hand-over to the call thread per this many rows
}

// A message length of 0 selects direct fetching, one engine call per row. Only a connection with a
// call thread gets the length and with it batched fetching.
Cursor::Cursor(IResultSet* rs, Database* db, unsigned msgLength)
    : m_rs(rs), m_status(std::make_unique<Status>()), m_db(db),
      m_msgLength(db && db->connected() && db->callThread() ? msgLength : 0)
{
}

// Reads up to kBatchRows rows in a single pass through the call path, into one buffer with each
// row's bytes at row index × message length.
bool Cursor::fetchBatch()
{
    m_batch.resize(size_t(m_msgLength) * kBatchRows);
    m_batchRows = m_batchNext = 0;
    try {
        through(m_db, [&] {
            while (m_batchRows < kBatchRows) {
                // Any result but a row, including the end of data, ends the batch and marks the
                // cursor finished.
                if (m_rs->fetchNext(&*m_status, m_batch.data() + m_batchRows * m_msgLength) != IStatus::RESULT_OK) {
                    m_batchEnd = true;
                    return;
                }
                ++m_batchRows;
            }
        });
    } catch (const Error&) {
        // An error with no rows read goes straight to the caller. After some rows, it is kept and
        // thrown by fetch once those rows have been handed out.
        if (m_batchRows == 0) throw;
        m_batchError = std::current_exception(); // after the rows read before it
    }
    return m_batchRows > 0;
}

bool Cursor::fetch(unsigned char* msg)
{
    if (!m_rs) return false;
    // Direct mode: each row is one engine call, written straight into the caller's buffer.
    if (m_msgLength == 0) return through(m_db, [&] { return m_rs->fetchNext(&*m_status, msg) == IStatus::RESULT_OK; });
    // When the batch is used up, a kept error is thrown first. After that, a new batch is read
    // only if the end has not been reached.
    if (m_batchNext == m_batchRows) {
        if (m_batchError) std::rethrow_exception(std::exchange(m_batchError, nullptr));
        if (m_batchEnd || !fetchBatch()) return false;
    }
    // The caller's buffer must hold a full row of the output message length.
    std::memcpy(msg, m_batch.data() + m_batchNext * m_msgLength, m_msgLength);
    ++m_batchNext;
    return true;
}

void Cursor::close()
{
    // Rows still buffered are discarded, so a later fetch finds nothing to hand out.
    m_batchRows = m_batchNext = 0;
    if (!m_rs) return;
    Status st;
    // m_rs is emptied first, so a second close, or a fetch after this one, finds no result set.
    Ref<IResultSet> rs = std::move(m_rs);
    through(m_db, [&] { rs->close(&st); });
    rs.ended();
}

void executeImmediate(Transaction* tra, const QString& sql)
{
    Status st;
    // Runs a statement as it is, with no parameters or output, after converting it to Latin-1.
    const QByteArray text = sql.toLatin1();
    through(tra->database(), [&] {
        tra->database()->attachment()->execute(&st, tra->handle(), 0, text.constData(),
                                               unsigned(tra->database()->sqlDialect), nullptr, nullptr, nullptr,
                                               nullptr);
    });
}

} // namespace db
