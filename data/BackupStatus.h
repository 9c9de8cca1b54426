#pragma once
// What the workstations tell the clerk of the server's nightly backup: its job writes one row
// per run into QX_BACKUP_RUNS; a run that failed, or no good backup for days, is the IT
// person's to mend, and the clerk is the one who sees the screen every day.
#include <QDate>
#include <QString>

namespace db {
class Database;
}

namespace backupstatus {

// A good backup older than this many days is late.
inline constexpr int kLateAfterDays = 2;

struct Warning {
    QString shown; // a few words, for the status bar's first panel; empty: nothing to say
    QString hint;  // what happened and what to do, for the status line
};

// The newest runs read through a read-only transaction of its own on `database`. A database
// without the table (a single workstation, no nightly job), or with no row in it, says nothing;
// nor does a connection that cannot be read now (the next check tells).
Warning check(db::Database* database, const QDate& today);

} // namespace backupstatus
