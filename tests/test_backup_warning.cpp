// The workstations warn of the server's nightly backup: the newest run failed, or the newest good
// one is more than two days old, and the status bar's first panel says so, with what to do in its
// hint. Nothing is said without the table, without rows, or with a recent good backup.
#include "tests/Fixture.h"
#include "tests/TestServer.h"
#include "toolkit/Widgets.h"

#include <QTest>

using ui::Prompt;

namespace {
const QDateTime kNow(QDate(2026, 12, 13), QTime(9, 30));
const QString kCall = QStringLiteral("chame o responsável pela informática");

// One run as the server's job records it: finished `daysAgo` days before today at 02:10.
QString runRow(int daysAgo, bool verified, const QString& reason = {})
{
    const QDateTime at(kNow.date().addDays(-daysAgo), QTime(2, 10));
    return QStringLiteral("insert into QX_BACKUP_RUNS (FINISHED_AT, ARCHIVE, SIZE_BYTES, VERIFIED, REASON) "
                          "values ('%1', '/srv/bck/bd.zip', 1000, %2, '%3')")
        .arg(at.toString("yyyy-MM-dd hh:mm:ss"))
        .arg(verified ? 1 : 0)
        .arg(reason);
}
} // namespace

class TestBackupWarning : public QObject {
    Q_OBJECT
    FixedClock clock{kNow};

private slots:
    void initTestCase() { Clock::setInstance(&clock); }
    void cleanupTestCase() { Clock::setInstance(nullptr); }
    void init() { ui::setEnding(false); }

    void statusBarTellsOfTheBackup_data()
    {
        QTest::addColumn<QStringList>("statements"); // run on the database before the start
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("hint");
        QTest::newRow("no table: a single workstation") << QStringList{"drop table QX_BACKUP_RUNS"} << "" << "";
        QTest::newRow("no run yet") << QStringList{} << "" << "";
        QTest::newRow("good last night") << QStringList{runRow(5, true), runRow(0, true)} << "" << "";
        QTest::newRow("good two days ago") << QStringList{runRow(2, true)} << "" << "";
        QTest::newRow("good three days ago: late")
            << QStringList{runRow(3, true)} << "Backup atrasado" << "   Último backup em 10/12: " + kCall;
        QTest::newRow("late, and failures since are what is newest")
            << QStringList{runRow(6, true), runRow(1, false, "disco cheio")} << "Backup falhou"
            << "   Backup falhou em 12/12: " + kCall;
        QTest::newRow("failed last night after a good one")
            << QStringList{runRow(1, true), runRow(0, false, "arquivo danificado")} << "Backup falhou"
            << "   Backup falhou em 13/12: " + kCall;
        QTest::newRow("never a good one") << QStringList{runRow(0, false)} << "Backup falhou"
                                          << "   Backup falhou em 13/12: " + kCall;
        QTest::newRow("a failure, then good again") << QStringList{runRow(1, false), runRow(0, true)} << "" << "";
    }
    void statusBarTellsOfTheBackup()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, shown);
        QFETCH(QString, hint);
        TestDb db(3);
        for (const QString& s : statements) execOnOtherConnection(db.path(), s);
        ScriptedPrompter script; // no box: the warning is no message
        ProgramRun run(Config(db.folder()).options({"INICIARABERTO=T"}));
        TF_Principal& w = run.w();
        QVERIFY(run.dm().IBDatabase1.connected());
        w.waitForHousekeeping(); // the runs are read beside the start, on a connection of their own
        QTRY_COMPARE(w.StatusPanels[0]->text(), shown);
        QTRY_COMPARE(ui::hintOf(w.StatusPanels[0]), hint);
        // Nothing else of the window changes.
        QCOMPARE(w.StatusPanels[0]->width(), 98);
        QCOMPARE(w.StatusPanels[1]->text(), TF_Principal::contactLine());
        QCOMPARE(run.dm().IB_CARROS.recordCount(), 3);
    }

    // A server restarted meanwhile: the reconnect of the next action reads the runs again.
    void readAgainAfterAReconnect()
    {
        TestDb tdb(3);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        ScriptedPrompter script;
        ProgramRun run(Config(server.prefix() + tdb.folder()).options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T"}));
        TF_Principal& w = run.w();
        TDM& dm = run.dm();
        QCOMPARE(w.StatusPanels[0]->text(), QString());

        execOnOtherConnection(server.prefix() + tdb.path(), runRow(0, false, "sem espaço"));
        server.kill();
        QVERIFY(server.start());
        script.then(Prompt::Error);
        w.BitBtn1->click(); // Novo reads the counter: finds the connection gone
        QCOMPARE(script.shown.size(), 1);
        QVERIFY(dm.IBDatabase1.lost());
        QCOMPARE(w.StatusPanels[0]->text(), QString());
        w.BitBtn1->click(); // the next action connects again first
        QVERIFY(!dm.IBDatabase1.lost());
        w.waitForHousekeeping();
        QTRY_COMPARE(w.StatusPanels[0]->text(), "Backup falhou");
        QCOMPARE(script.shown.size(), 1);
    }
};

QX_TEST_MAIN(TestBackupWarning)
#include "test_backup_warning.moc"
