#pragma once
// The database engine interface: a connection, its transaction, statements with
// named parameters and the conversion of values to and from engine messages.
#include <QDate>
#include <QString>
#include <QStringList>

#include "data/DatabaseFile.h"
#include "data/ServerCall.h"

#include <firebird/Interface.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace db {

// A failure of the database layer. Its text is what the clerk reads: for the engine's common
// failures, what happened and what to do in Portuguese, with the engine's own text kept below.
class Error : public std::runtime_error {
public:
    enum class Kind {
        Other,
        ConnectionLost, // the server is unreachable or the connection dropped
        Conflict,       // another workstation changed or holds the same record
        NotWritable,    // the disk is full, or the file or its folder cannot be written
        FileMoved,      // the database file is not where, or not what, it was
        RefusedValue,   // a duplicate or a value the database refuses
        LoginRefused,   // user name or password refused
    };
    explicit Error(const QString& text, Kind kind = Kind::Other, QString engineText = {})
        : std::runtime_error(text.toStdString()), m_kind(kind), m_engineText(std::move(engineText))
    {
    }
    QString text() const { return QString::fromStdString(what()); }
    Kind kind() const { return m_kind; }
    // The engine's own message where the failure is the engine's; empty for the program's own.
    const QString& engineText() const { return m_engineText; }
    // The engine found the connection gone (server stopped or restarted, network cut,
    // connection shut down): nothing more can be done through it.
    bool connectionLost() const { return m_kind == Kind::ConnectionLost; }
    // A lost connection because the wait for the server was ended (Parar de esperar, the limit,
    // the program ending): the action that met it goes no further, rather than wait again.
    bool endedWait() const { return m_endedWait; }
    static Error waitEnded(const QString& text, QString engineText = {})
    {
        Error e(text, Kind::ConnectionLost, std::move(engineText));
        e.m_endedWait = true;
        return e;
    }

    // The error for a failed engine call.
    static Error fromStatus(const Firebird::IStatus* status);

private:
    Kind m_kind;
    QString m_engineText;
    bool m_endedWait = false;
};

Firebird::IMaster* master();

// The engine's message for a failed call, as one text.
QString statusText(const Firebird::IStatus* status);

class Status {
public:
    Status() : m_raw(master()->getStatus()), m_wrap(m_raw) {}
    ~Status() { m_raw->dispose(); }
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;
    Firebird::ThrowStatusWrapper* operator&() { return &m_wrap; }

private:
    Firebird::IStatus* m_raw;
    Firebird::ThrowStatusWrapper m_wrap;
};

// Runs f, turning an engine exception into an Error carrying the engine's message.
template <class F>
decltype(auto) guarded(F&& f)
{
    try {
        return f();
    } catch (const Firebird::FbException& e) {
        throw Error::fromStatus(e.getStatus());
    }
}

// An owned reference to one of the engine's objects, given back when its owner goes, whichever
// way a call ends. Where the engine itself has let the object go (a successful close, commit or
// detach), the owner lets go too, without giving it back a second time.
template <class T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : m_p(p) {}
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    Ref& operator=(Ref&& o) noexcept
    {
        if (this != &o) {
            reset();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    void reset(T* p = nullptr)
    {
        if (m_p) giveBack(m_p);
        m_p = p;
    }
    // The engine has released the object by a successful end call.
    void ended() { m_p = nullptr; }

private:
    static void giveBack(Firebird::IXpbBuilder* p) { p->dispose(); }
    static void giveBack(Firebird::IReferenceCounted* p) { p->release(); }
    T* m_p = nullptr;
};

// One value as the program handles it; integers carry the column's decimal scale.
struct Value {
    enum Kind : unsigned char { Null, Int, Float, Text, Date };
    Kind kind = Null;
    int scale = 0;
    qint64 i = 0;
    double f = 0;
    QString text;
    QDate date;

    static Value null() { return {}; }
    static Value ofInt(qint64 v, int scale = 0) { Value x; x.kind = Int; x.i = v; x.scale = scale; return x; }
    static Value ofText(const QString& t) { Value x; x.kind = Text; x.text = t; return x; }
    static Value ofDate(const QDate& d) { Value x; x.kind = d.isValid() ? Date : Null; x.date = d; return x; }
    bool isNull() const { return kind == Null; }
    QString asText() const;   // a date as dd/mm/yyyy, null as the empty text
    qint64 asInteger() const; // throws Error when the text is no whole number
    QDate asDate() const;     // throws Error when the text is no dd/mm/yyyy date
};

// Reads dd/mm/yyyy; an empty or blank-masked text ("  /  /    ") is null.
// Throws Error for anything else that is not a calendar date.
Value dateFromText(const QString& text);

// Where each column of a message lies.
struct Column {
    QString name;
    unsigned type = 0; // SQL_xxx without the nullable bit
    int subType = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned offset = 0;
    unsigned nullOffset = 0;
};

struct Layout {
    std::vector<Column> columns;
    unsigned length = 0;
    static Layout from(Firebird::IMessageMetadata* meta);
    int indexOf(const QString& name) const; // case ignored; -1 when absent
};

Value decode(const Column& c, const unsigned char* msg);
// Throws Error when the value cannot be held by the column (too long, not a number, not a date).
void encode(const Column& c, unsigned char* msg, const Value& v);
void setNull(const Column& c, unsigned char* msg);

// A statement text with ":name" parameters, as the engine gets it: "?" in their place.
// A parameter that is a LIKE pattern is cast to a wide text so that a pattern longer
// than its column (a search term with its two "%") is not refused as truncated.
struct ParsedSql {
    QByteArray sql;
    std::vector<QString> occurrences; // parameter name of each "?", upper case
    std::vector<QString> names;       // distinct names in order of first appearance
};
ParsedSql parseSql(const QString& text);

class Dataset;
class Transaction;

class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QString databaseName;
    QStringList params;             // "user_name=SYSDBA", "password=…", "lc_ctype=ISO8859_1"
    int sqlDialect = 3;
    Transaction* defaultTransaction = nullptr;

    // A plain path opens the file with the embedded engine; "host:/path" goes to a server.
    void connect();
    // Commits an active transaction, then detaches.
    void close();
    bool connected() const { return bool(m_att); }

    // A call through this connection found it gone (the server restarted, the network cut):
    // what the engine held for it (uncommitted work, cursors, prepared statements) is gone too.
    // The next transaction started on it connects again first (see Transaction::start).
    bool lost() const { return m_lost; }
    void markLost() { m_lost = true; }
    // Lets the lost connection go without asking the server and connects again; throws as
    // connect() does (the connection stays lost). Only with no transaction active on it.
    // A login the server refuses is tried once more with currentLogin(), when that differs.
    void reconnect();
    // The login as the configuration gives it now: a password changed on the server while the
    // program ran (the server restarted with it) reaches the program at its next connection.
    std::function<QStringList()> currentLogin;
    // The file an embedded connection opened; verify() throws once it is no longer at its path.
    DatabaseFile file;
    Firebird::IAttachment* attachment() const;
    // Changes with every new attachment: a statement prepared on an older one must be prepared again.
    quint64 generation() const { return m_generation; }
    // Through a server (not the embedded engine): the connection asks for wire compression.
    bool remote() const;

    // Creates a new database file (dialect 3, the given default character set).
    static void create(const QString& path, const QStringList& params, const QString& charset, int pageSize = 8192);

    // The watch over this connection's calls while it goes to a server (each is cancelled after
    // calls::limit(), or at once by cancelNow()); nullptr for the embedded engine, not bounded.
    calls::Slot* serverCalls() { return m_bounded ? &m_calls : nullptr; }
    // What the window's thread shows while a call to the server is late; with it, calls to a
    // server run on a thread of the connection's own while the window's thread waits (see
    // calls::CallThread). Without it (tools, jobs off the window's thread) they run on the caller's.
    calls::WaitNotice* waitNotice = nullptr;
    // The notice where the calling thread may show it: on the window's thread, waitNotice; on any
    // other thread (a dataset's count, a job) none, and the wait is plain, still bounded.
    calls::WaitNotice* noticeHere() const;
    // "host, porta N" of the server this connection goes to, as the notice names it (worked out
    // once per connection, not on every call).
    const QString& serverName() const { return m_serverName; }
    // The thread the calls run on; nullptr where they run on the caller's.
    calls::CallThread* callThread();
    // One call at a time on this connection, whichever thread makes it (a dataset's count runs
    // on a thread of its own): the watch above follows one call per connection.
    std::recursive_mutex& callsInTurn() { return m_turn; }

private:
    friend class Transaction;
    calls::Slot m_calls;
    std::unique_ptr<calls::CallThread> m_callThread;
    std::recursive_mutex m_turn;
    bool m_bounded = false; // the attachment goes to a server
    QString m_serverName;
    Ref<Firebird::IAttachment> m_att;
    std::atomic<bool> m_lost{false};
    int m_activeTransactions = 0; // transactions started on this attachment and not ended
    quint64 m_generation = 0;
};

// The program's transactions, every one of them: each statement sees what others committed,
// and a row another connection holds is refused at once rather than waited for.
inline QStringList readCommitted()
{
    return {QStringLiteral("read_committed"), QStringLiteral("rec_version"), QStringLiteral("nowait")};
}

class Transaction {
public:
    explicit Transaction(Database* db) : m_db(db) {}
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    QStringList params; // "read_committed", "rec_version", "nowait"

    void start();
    bool active() const { return bool(m_tra); }
    // Makes all work permanent and keeps the transaction, every open dataset and its cursor.
    void commitRetaining();
    // Closes every dataset on this transaction (dropping unsaved rows, prepared statements
    // and parameter values), then undoes uncommitted work and ends the transaction.
    void rollback();
    void commit();
    Firebird::ITransaction* handle() const;
    Database* database() const { return m_db; }

    void attach(Dataset* ds);
    void detach(Dataset* ds);

    // Drops the handle without telling the engine (the connection is gone).
    void forget();

private:
    void endDatasets();
    void end(bool commit);
    Database* m_db;
    Ref<Firebird::ITransaction> m_tra;
    std::vector<Dataset*> m_datasets;
};

// The rows of an open select, read one message at a time.
class Cursor {
public:
    Cursor() = default;
    // db: the connection it reads through, told when a fetch finds it gone.
    // msgLength: the length of a row's message. Through a connection whose calls run on a
    // thread of their own, rows are read in batches, one hand-over per batch.
    explicit Cursor(Firebird::IResultSet* rs, Database* db = nullptr, unsigned msgLength = 0);
    bool isOpen() const { return bool(m_rs); }
    // Reads the next row into msg; false after the last one.
    bool fetch(unsigned char* msg);
    // Closes it on the engine's side; throws Error when the engine refuses (the handle is given back all the same).
    void close();
    // Lets it go without asking the engine: its transaction or connection has ended already.
    void abandon() { m_rs.reset(); }

private:
    bool fetchBatch();
    Ref<Firebird::IResultSet> m_rs;
    // One status for every row: the fetch loop is what a million-row grid waits on.
    std::unique_ptr<Status> m_status;
    Database* m_db = nullptr;
    // Rows read ahead on the call thread, given out one by one; a failure after some of them
    // is thrown once they are given out.
    unsigned m_msgLength = 0;
    std::vector<unsigned char> m_batch;
    size_t m_batchRows = 0, m_batchNext = 0;
    bool m_batchEnd = false;
    std::exception_ptr m_batchError;
};

// A prepared statement with its parameter and result layouts.
class Statement {
public:
    Statement() = default;
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void prepare(Transaction* tra, const QString& text);
    bool prepared() const { return bool(m_stmt); }
    // Prepared, on the connection the database holds now: a statement outlives its transaction
    // (a commit or rollback keeps it), not the attachment it was prepared on.
    bool preparedOn(const Database* db) const { return m_stmt && db && m_generation == db->generation(); }
    void release();

    const ParsedSql& parsed() const { return m_parsed; }
    const Layout& input() const { return m_in; }
    const Layout& output() const { return m_out; }
    // Fills the input message from a value per "?" occurrence.
    std::vector<unsigned char> inputMessage(const std::function<Value(const QString& name)>& valueOf) const;
    // Runs a statement that returns at most one row; returns the number of rows changed.
    quint64 execute(Transaction* tra, const std::vector<unsigned char>& in, unsigned char* out = nullptr);
    // The same without asking how many rows it changed: over a server that question is a round
    // trip of its own. For a select of one row, an insert, a count.
    void run(Transaction* tra, const std::vector<unsigned char>& in, unsigned char* out = nullptr);
    Cursor openCursor(Transaction* tra, const std::vector<unsigned char>& in);
    // Every row of the result, decoded: for the small answers of the tools and the checks.
    std::vector<std::vector<Value>> readAll(Transaction* tra, const std::vector<unsigned char>& in);
    Firebird::IStatement* handle() const { return m_stmt.get(); }

private:
    Ref<Firebird::IStatement> m_stmt;
    Ref<Firebird::IMessageMetadata> m_inMeta, m_outMeta;
    ParsedSql m_parsed;
    Layout m_in, m_out;
    quint64 m_generation = 0;
};

// Runs a statement without parameters or result (schema scripts, tools).
void executeImmediate(Transaction* tra, const QString& sql);

} // namespace db
