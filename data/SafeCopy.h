#pragma once
// A consistent copy of a live database file into a zip archive.
//
// Copying the file as it lies on disk while workstations write to it can catch half-written
// pages. Instead the engine is asked to freeze the main file (ALTER DATABASE BEGIN BACKUP):
// from then on it writes every change into a delta file beside it, so the main file holds
// exactly what was committed before the freeze, and the copy is taken from it. The copy's
// header still says "frozen"; that flag is cleared in the copied bytes, so the archived file
// opens as a database of its own. END BACKUP merges the delta back.
#include "data/Engine.h"

#include <QString>

#include <functional>
#include <memory>

namespace safecopy {

// The physical-backup state that a database file's header page carries.
enum class FileState { Normal, Frozen, Merging, NotADatabase };
FileState fileState(const QString& file);

// Clears the backup state in bytes [offset, offset + n) of a copy of a database file
// (only the header page's flags are touched).
void normalizeHeader(char* data, qint64 offset, qint64 n);

// The main file frozen while the object lives. The connection given (the program's own) is
// used when the freeze it makes shows in this file's header; otherwise a connection of its
// own is opened to the file. Throws db::Error when the file cannot be frozen.
class Freeze {
public:
    // params: how a connection of its own logs in (empty: as the program's default).
    Freeze(const QString& file, db::Database* connection, const QStringList& params = {});
    ~Freeze();
    Freeze(const Freeze&) = delete;
    Freeze& operator=(const Freeze&) = delete;
    // Ends the freeze; throws db::Error when the engine refuses.
    void end();

private:
    bool freeze(db::Database* d);
    QString m_file;
    db::Database* m_db = nullptr;
    std::unique_ptr<db::Database> m_own;
};

struct Request {
    QString databaseFile;                    // the database file to copy
    QString folder;                           // destination folder text; the archive name is appended to it
    std::function<QString(int n)> archiveName; // archive name, and the ones tried after it
    QString entryName = QStringLiteral("BD.GDB");
    db::Database* connection = nullptr;         // the program's connection, when it has one
    QStringList params;                         // a connection of its own logs in so (empty: the default)
    // Called on the calling thread with the bytes read so far and the total; the copy waits for it.
    std::function<void(qint64 done, qint64 total)> progress;
};

// Freezes, writes the archive on a worker thread while the caller's event loop keeps running
// (the window repaints; progress arrives on the calling thread), ends the freeze.
// Returns the archive's path; throws std::runtime_error (db::Error) on any failure,
// leaving no archive under a final name.
QString copy(const Request& p);

} // namespace safecopy
