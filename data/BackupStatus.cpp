/*
 * Decides what the clerk's status bar warns about the server's nightly backup. check first asks
 * the engine's catalogue whether QX_BACKUP_RUNS exists, then, in the same read-only transaction,
 * reads the newest run's outcome and day and the newest verified day. A failed newest run is
 * reported before lateness.
 */
#include "data/BackupStatus.h"
#include "data/Dataset.h"
#include "data/Engine.h"

namespace backupstatus {
namespace {

// RDB$RELATIONS is the engine's catalogue of tables; a count of 0 means a database without the
// runs table.
const QString kTableKnown = QStringLiteral("select count(*) as N from RDB$RELATIONS where RDB$RELATION_NAME = :NAME");

// The newest run, and the newest of those verified good (null when none ever was).
const QStringList kNewestRuns = {
    QStringLiteral("select first 1 r.VERIFIED, cast(r.FINISHED_AT as date) as FINISHED_ON,"),
    QStringLiteral("  (select cast(max(v.FINISHED_AT) as date) from QX_BACKUP_RUNS v where v.VERIFIED = 1) as VERIFIED_ON"),
    QStringLiteral("from QX_BACKUP_RUNS r"),
    QStringLiteral("order by r.FINISHED_AT desc, r.ID desc"),
};

QString day(const QDate& d) { return d.toString(QStringLiteral("dd/MM")); }

const QString kCall = QStringLiteral("chame o responsável pela informática");

} // namespace

Warning check(db::Database* database, const QDate& today)
{
    // With no usable connection the check stays silent instead of raising anything.
    if (!database || !database->connected() || database->lost()) return {};
    try {
        db::Transaction tra(database);
        // The transaction is read-only and nowait, so it never waits on the nightly job's locks; a
        // conflict throws db::Error, which is caught below.
        tra.params = {QStringLiteral("read"), QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                      QStringLiteral("nowait")};
        tra.start();
        db::Dataset table(QStringLiteral("QX_TABLE"), database, &tra);
        table.setSelectSQL({kTableKnown});
        table.addField(QStringLiteral("N"), db::FieldType::Integer);
        table.setParamText(QStringLiteral("NAME"), QStringLiteral("QX_BACKUP_RUNS"));
        table.open();
        if (table.field(0)->asInteger() == 0) return {};

        db::Dataset runs(QStringLiteral("QX_BACKUP_RUNS"), database, &tra);
        runs.setSelectSQL(kNewestRuns);
        runs.addField(QStringLiteral("VERIFIED"), db::FieldType::Integer);
        runs.addField(QStringLiteral("FINISHED_ON"), db::FieldType::Date);
        runs.addField(QStringLiteral("VERIFIED_ON"), db::FieldType::Date);
        runs.open();
        if (runs.recordCount() == 0) return {};
        // Any VERIFIED value other than 1 counts as failed.
        const bool failed = runs.field(0)->asInteger() != 1;
        const QDate finished = runs.field(1)->asDate();
        const QDate verified = runs.field(2)->asDate();
        runs.close();
        table.close();
        tra.commit();

        // Short enough for the status line's panel.
        if (failed) return {QStringLiteral("Backup falhou"), QStringLiteral("   Backup falhou em %1: ").arg(day(finished)) + kCall};
        // If the last good run was on 01/03 and today is 04/03, daysTo is 3 > 2, so it is late. On
        // 03/03 it would be 2 and not late. Never verified also counts as late.
        if (!verified.isValid() || verified.daysTo(today) > kLateAfterDays)
            return {QStringLiteral("Backup atrasado"), QStringLiteral("   Último backup em %1: ").arg(day(verified)) + kCall};
        return {};
    } catch (const db::Error&) {
        return {}; // the connection failed meanwhile: its own path tells the clerk
    }
}

} // namespace backupstatus
