#pragma once
// A consistent copy of a live database file into a zip archive.
//
// Copying the file as it lies on disk while workstations write to it can catch half-written
// pages. Instead the engine is asked to freeze the main file (ALTER DATABASE BEGIN BACKUP):
// from then on it writes every change into a delta file beside it, so the main file holds
// exactly what was committed before the freeze, and the copy is taken from it. The copy's
// header still says "frozen"; that flag is cleared in the copied bytes, so the archived file
// opens as a database of its own. END BACKUP merges the delta back.
//
// A freeze is a state of the file, not of a connection: one left by a backup that never
// finished (its program killed, its workstation switched off) would send every later write to
// the delta for good and make every later backup fail. So the connection that freezes the file
// is one of its own and holds a mark that every other connection of the database owner can see
// in the engine's monitoring tables (a session context variable, refreshed while the copy runs).
// A freeze that no live mark holds is ended by the next backup, and by the program's start; one
// that a live backup holds is respected. A copy is kept only if the file stayed under its own
// freeze until the last byte was read.
#include "data/Engine.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace safecopy {

// The physical-backup state that a database file's header page carries.
enum class FileState { Normal, Frozen, Merging, NotADatabase };
FileState fileState(const QString& file);

// What tells one freeze of a file from the next: the engine writes a new backup identifier
// into the header at every freeze. Empty for a file that is no database.
QByteArray freezeIdentity(const QString& file);

// The on-disk format the header fix-up below was written for: Firebird 3's ODS 12.0, with one
// of the page sizes that engine makes. Throws Refused, naming what the file's header says, for
// any other format (another engine version puts its flags elsewhere), and for a file that is no
// database.
void checkFormat(const QString& file);

// Clears the backup state in bytes [offset, offset + n) of a copy of a database file (only the
// header page's flags are touched). False when those bytes hold the header page and it is not of
// the format above: then nothing is touched and the copy must not be kept.
bool normalizeHeader(char* data, qint64 offset, qint64 n);

// A mark not refreshed for this long belongs to a backup that is gone (a workstation switched
// off keeps its connection open on the server until the network notices).
inline constexpr int kStaleAfterSeconds = 60;
// How often a running copy refreshes its mark.
inline constexpr int kRefreshSeconds = 5;

// A backup refused before any byte was read, for a reason the user reads as it stands.
class Refused : public db::Error {
public:
    using db::Error::Error;
};

// The database is frozen by a live backup of another workstation (or of another program).
class Busy : public Refused {
public:
    explicit Busy(const QString& who);
    QString who() const { return m_who; }

private:
    QString m_who;
};

// The file at the backup's origin is not the database the program uses: the freeze made through
// the program's server does not show in it (an old local copy left where the origin points).
class NotTheDatabase : public Refused {
public:
    NotTheDatabase(const QString& file, const QString& database);
};

// A database name as the engine is given it (a file, or "host:/path" on a server) and a login.
struct Login {
    QString databaseName;
    QStringList params; // "user_name=…", "password=…", "lc_ctype=…"
};

// The main file frozen while the object lives, through a connection of its own made with the
// first login that reaches this very file: the freeze must show in the file's header with a
// backup identifier it did not have before. A freeze found on the file that no live backup
// holds is ended first; one a live backup holds throws Busy. Throws NotTheDatabase when a
// login reached a database through a server and that database's freeze did not show in the
// file, and db::Error when the file cannot be frozen.
class Freeze {
public:
    Freeze(const QString& file, const std::vector<Login>& logins, int staleAfterSeconds = kStaleAfterSeconds);
    ~Freeze();
    Freeze(const Freeze&) = delete;
    Freeze& operator=(const Freeze&) = delete;
    // Ends the freeze and closes its connection; throws db::Error when the engine refuses.
    void end();
    // Refreshes the mark; throws when the connection is gone (another workstation took this
    // backup for abandoned and ended its connection).
    void refreshMark();
    // Throws unless the file is still under this very freeze: nobody ended it meanwhile.
    void verify() const;
    // The freeze's own connection, while the freeze lasts.
    db::Database& connection() const { return *m_db; }

private:
    QString m_file;
    QByteArray m_identity;
    std::unique_ptr<db::Database> m_db;

    // Freezes the file through d; false (d's database left as it was) when the freeze does not
    // show in the file.
    bool holdFreeze(db::Database* d, int staleAfterSeconds) const;
};

// Ends a freeze of the connection's database that no live backup holds, as a start-up does.
// Returns whether one was ended: nothing is done when the database is not frozen, a live backup
// holds it, or the connection's login cannot see every connection of the database (neither
// SYSDBA nor its owner). Throws db::Error when the engine refuses.
bool endAbandonedFreeze(db::Database* connection, int staleAfterSeconds = kStaleAfterSeconds);

struct Request {
    QString databaseFile;                      // the database file to copy
    QString folder;                            // destination folder text; the archive name is appended to it
    std::function<QString(int n)> archiveName; // archive name, and the ones tried after it
    QString entryName = QStringLiteral("BD.GDB");
    // How the freeze's own connection reaches the database. The program's connection, when it
    // has one, gives its database name and its login; databaseName (a server's "host:/path")
    // comes before it when given. The file itself, opened by the embedded engine, is tried last,
    // and never after a name that goes through a server: the database the program uses is then
    // the server's, and another file at the origin is not it.
    // The login is connectParams when given, else the connection's, else the program's default.
    db::Database* connection = nullptr;
    QString databaseName;
    QStringList connectParams;
    // Called on the thread that started the copy with the bytes read so far and the total; the
    // copy waits for it.
    std::function<void(qint64 done, qint64 total)> progress;
    // Set from any thread (or a signal handler) to abandon the copy: it stops at its next block.
    const std::atomic<bool>* abandon = nullptr;
    int staleAfterSeconds = kStaleAfterSeconds;
    // Called on the copy's own thread (see CopyJob) once the file is frozen, before its first
    // byte is read, with the freeze's connection: what it reads there is what the archive holds
    // (the nightly job counts each table's rows to check the archive against). A throw abandons
    // the copy.
    std::function<void(db::Database& frozen)> whileFrozen;
};

// Whether a database name reaches its database through a server ("host:/path").
bool throughServer(const QString& databaseName);
// The logins the freeze tries, in order (see Request).
std::vector<Login> loginsFor(const Request& p);

// The copy as one blocking call: a CopyJob started and waited for, the caller's event loop
// running meanwhile. Returns the archive's path; throws what the job failed with (Busy,
// NotTheDatabase, db::Error; also when abandoned, or when the application is told to quit).
QString copy(const Request& p);

} // namespace safecopy
