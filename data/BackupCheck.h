#pragma once
// What makes a backup archive worth keeping, and what the nightly job may remove.
//
// An archive counts as good only once it has been proved restorable: unpacked into a private
// temporary folder, validated by the engine as "gfix -v -full" does (through the services API of
// the embedded engine), opened, and each table's rows counted; the nightly job compares those
// counts with the ones read at the freeze. The result of every nightly run goes into the table
// QX_BACKUP_RUNS, where every workstation can read it.
//
// Retention removes only files this program wrote: an exact archive name, a regular file of
// this user, a real zip holding BD.GDB, older than the days kept, never the archive just written.
#include "data/Engine.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace backupcheck {

// Rows of each of the database's own tables (system tables, views and temporary tables left
// out), by table name.
using RowCounts = QMap<QString, qint64>;

// Counts in one snapshot transaction of its own, so that every count is of the same moment.
RowCounts countRows(db::Database& d);

// The engine's validation of a database file of this machine that nobody else has open.
// Empty when it finds nothing; otherwise the engine's report.
QString validate(const QString& file, const QString& user);

struct Verdict {
    bool ok = false;
    QString reason;   // why not, in Portuguese; empty when ok
    RowCounts counts; // the rows in the archive's copy, when it could be counted
};

// Proves an archive restorable: it holds exactly the entry BD.GDB, which unpacks whole (the
// zip's checksums), passes the engine's validation and opens; every table is counted. With
// `expected`, the archive must hold the same tables with the same rows. `params` log the
// embedded engine in (it checks no password; the user must be able to read every table). The
// copy is removed at the end.
Verdict verify(const QString& archive, const QStringList& params, const RowCounts* expected = nullptr);

// Removes the temporary folders of verifications that never finished (the tool killed, the
// machine switched off) from the temporary folder: only this user's, only those no running
// verification holds. Returns how many went.
int removeAbandonedWorkFolders();

// One line per table, "TABELA linhas", in the order of the names.
QString describe(const RowCounts& counts);

// ---- the record of each nightly run

struct Run {
    QDateTime finishedAt;
    QString archive;     // empty when none was written
    qint64 sizeBytes = -1; // -1: unknown
    bool verified = false;
    QString reason;      // why it failed; empty for a verified run
    QString copyStatus;  // the second copy's outcome; empty when none was asked for
};

// Whether the database has the table of the runs (older databases, a single workstation's, do not).
bool hasRunsTable(db::Database& d);
// Adds the run to QX_BACKUP_RUNS and commits. Returns false, writing nothing, when the table is
// absent; throws db::Error when the engine refuses.
bool recordRun(db::Database& d, const Run& run);

// ---- retention

struct Kept {
    QString path;
    QString why; // in Portuguese
};

struct RetentionPlan {
    QStringList remove; // paths, oldest first
    QList<Kept> kept;   // files named as archives, past the days kept, that are left alone
};

// Longest retention accepted: a hundred years.
inline constexpr int kMaxDays = 36500;

// Which files of `folder` retention removes: archives this program wrote (see above) whose name
// carries a time before now - days. `justWritten` (a path) is never among them. days outside 1 to
// kMaxDays removes nothing.
RetentionPlan planRetention(const QString& folder, const QDateTime& now, int days, const QString& justWritten);

// Whether the file is a zip archive (its central directory consistent) with an entry BD.GDB.
bool holdsDatabase(const QString& file);

// ---- the second copy

// Copies `archive` into `folder` under a hidden temporary name, flushed to disk, then takes the
// archive's own name there (never replacing a file) and compares every byte with the original.
// Returns the copy's path; throws db::Error with the reason otherwise, leaving no partial file.
QString copyElsewhere(const QString& archive, const QString& folder);

} // namespace backupcheck
