/*
 * Runs the program's data module against a database server that the test starts itself. The first
 * case connects two workstations through the server. They see each other's committed rows and
 * clash on the shared counter. The second case checks that an unreachable address fails with the
 * engine's own message. The third kills the server in the middle of a save and checks the
 * program's save-failure path. After a restart, countThrough opens a separate connection to
 * confirm that only committed work remains.
 */
#include "tests/Fixture.h"
#include "tests/TestServer.h"

using ui::Prompt;

namespace {
// Counts rows through the server on a connection of its own.
int countThrough(const QString& name, const QString& table)
{
    TDM dm(name);
    dm.IBDatabase1.connect();
    // Any table name other than CARROS falls through to IB_GERAIS.
    db::Dataset& ds = table == u"CARROS" ? dm.IB_CARROS : dm.IB_GERAIS;
    ds.open();
    ds.fetchAll();
    // For GERAIS the result is the counter's current value, not a row count. For example, it reads
    // 6 after one automatic save on a five-vehicle database.
    const int n = table == u"GERAIS" ? int(dm.IB_GERAISPROTOCOLO->asInteger()) : ds.recordCount();
    // Ends the transaction that the reads opened before the module is destroyed.
    dm.IBTransaction1.commit();
    return n;
}
} // namespace

class TestServerConnection : public QObject {
    Q_OBJECT

private slots:
    void init() { ui::setEnding(false); }

    void workstationsShareADatabaseThroughTheServer()
    {
        TestDb tdb(5);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        const QString name = server.prefix() + tdb.path();
        TDM a(name), b(name);
        a.IBDatabase1.connect();
        b.IBDatabase1.connect();
        a.IB_CARROS.open();
        b.IB_CARROS.open();
        QCOMPARE(a.IB_CARROS.recordCount(), 5);
        a.IB_CARROS.append();
        a.IB_CARROSPROTOCOLO->setAsInteger(6);
        a.IB_CARROS.post();
        // Makes a's row visible to other transactions while a's datasets stay open. b must close
        // and reopen IB_CARROS before the new row shows up.
        a.IBTransaction1.commitRetaining();
        b.IB_CARROS.close();
        b.IB_CARROS.open();
        QCOMPARE(b.IB_CARROS.recordCount(), 6); // the other workstation's committed row
        // Both draw from the counter; the second write of the same reading is refused.
        a.IB_GERAIS.open();
        b.IB_GERAIS.open();
        a.IB_GERAIS.edit();
        a.IB_GERAISPROTOCOLO->setAsInteger(6);
        a.IB_GERAIS.post();
        b.IB_GERAIS.edit();
        b.IB_GERAISPROTOCOLO->setAsInteger(6);
        QVERIFY_THROWS_EXCEPTION(db::Error, b.IB_GERAIS.post()); // nowait: held by a's uncommitted write
        a.IBTransaction1.commitRetaining();
        QVERIFY_THROWS_EXCEPTION(db::Error, b.IB_GERAIS.post()); // committed: the row read is gone
        b.IB_GERAIS.cancel();
        // After b cancels, the draw reads a's committed 6 and returns 7.
        QCOMPARE(b.drawNextProtocol(), 7);
    }

    void unreachableServerFailsWithTheEngineMessage()
    {
        db::Database d;
        d.databaseName = "127.0.0.1/1:/tmp/BD.GDB";
        d.params = schema::connectParams();
        try {
            d.connect();
            QFAIL("connected to nothing");
        } catch (const db::Error& e) {
            // The check accepts either wording, so the test does not depend on which engine
            // message appears.
            QVERIFY2(e.text().contains("network") || e.text().contains("connect"), e.what());
        }
    }

    void lostConnectionTakesTheSaveFailurePathAndLosesNothingCommitted()
    {
        TestDb tdb(5);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        ScriptedPrompter script;
        ProgramRun run(Config(server.prefix() + tdb.folder())
                           .options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T", "UM_NOVO_APOS_SALVAR=F"}),
                       Wait::Nothing);
        Program& p = run.program();
        QVERIFY(p.DM->IBDatabase1.connected());
        TF_Principal& w = *p.F_Principal;

        w.BitBtn1->click();
        p.DM->IB_CARROSNOME->setAsString("PRIMEIRO");
        w.BitBtn5->click();
        // The 5 seeded rows plus PRIMEIRO make 6, saved with no prompt.
        QCOMPARE(p.DM->IB_CARROS.recordCount(), 6);
        QVERIFY(script.shown.isEmpty());

        w.BitBtn1->click();
        p.DM->IB_CARROSNOME->setAsString("PERDIDO");
        // The kill comes after Novo has already drawn its number, so only Salvar meets the lost
        // connection.
        server.kill();
        script.then(Prompt::Message);
        w.BitBtn5->click();
        QCOMPARE(script.shown.value(0).text, "Ocorreu um erro na gravação dos dados");
        QCOMPARE(script.shown.size(), 1);
        QVERIFY2(script.shown[0].detail.contains("guardou os valores digitados"), qPrintable(script.shown[0].detail));
        // The failed save leaves the dataset closed, with Novo enabled and Salvar disabled.
        QCOMPARE(p.DM->IB_CARROS.state(), db::State::Inactive);
        QVERIFY(w.BitBtn1->isEnabled() && !w.BitBtn5->isEnabled());

        QVERIFY(server.start());
        const QString name = server.prefix() + tdb.path();
        // A fresh connection still sees 6 rows and a counter of 6. PERDIDO and its counter draw
        // were never committed.
        QCOMPARE(countThrough(name, "CARROS"), 6);
        QCOMPARE(countThrough(name, "GERAIS"), 6);
    }
};

QX_TEST_MAIN(TestServerConnection)
#include "test_server.moc"
