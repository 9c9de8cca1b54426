// A program left open while its server is killed and started again: the action that finds the
// connection gone fails through its own path, nothing is reported saved that was not, nothing
// typed is lost, the next action connects again first, and the work goes on without restarting
// the program.
#include "app/QX.h"
#include "tests/Fixture.h"
#include "tests/TestServer.h"

#include "data/Keepalive.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

using ui::Prompt;

namespace {

const QString kFailure = QStringLiteral("Ocorreu um erro na gravação dos dados");

QString countOf(const QString& database, const QString& sql) { return readOrFailure(database, sql); }

// The keepalive idle time of each TCP connection of this process to the port.
QList<int> keepaliveIdleTo(int port)
{
    QList<int> idle;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const int fd = name.toInt();
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET ||
            ntohs(peer.sin_port) != port)
            continue;
        int value = 0;
        len = sizeof value;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &value, &len) == 0) idle << value;
    }
    return idle;
}

} // namespace

class TestReconnect : public QObject {
    Q_OBJECT

private slots:
    void init() { ui::setEnding(false); }

    // The record being saved when the server went away is not saved and the user is told;
    // the next record is saved as if nothing had happened.
    void saveAfterServerRestart_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<bool>("automatic"); // protocol numbering
        QTest::newRow("new vehicle, numbered by hand") << "vehicle" << false;
        QTest::newRow("new vehicle, automatic numbering") << "vehicle" << true;
        QTest::newRow("altered vehicle") << "altered" << false;
        QTest::newRow("new dispatcher office") << "office" << false;
    }
    void saveAfterServerRestart()
    {
        QFETCH(QString, tab);
        QFETCH(bool, automatic);
        TestDb tdb(5);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        const QString database = server.prefix() + tdb.path();
        ScriptedPrompter script;
        QStringList options = allRegisters("F");
        options << QStringLiteral("PROTOCOLO_AUTOMATICO=") + (automatic ? "T" : "F");
        ProgramRun run(Config(server.prefix() + tdb.folder()).options(options));
        TF_Principal& w = run.w();
        TDM& dm = run.dm();
        QVERIFY(dm.IBDatabase1.connected());

        // Starts a record of the tab (new or altered) with the name given.
        auto startRecord = [&](const QString& name) {
            if (tab == u"office") {
                w.PageControl1->setCurrentWidget(w.TabSheet3);
                w.BitBtn11->click(); // Novo
                dm.IB_DESPACHANTESDESPACHANTE->setAsString(name);
                dm.IB_DESPACHANTESCODIGO->setAsString(name.left(4));
                return;
            }
            if (tab == u"altered") {
                if (!dm.IB_CARROS.isOpen()) dm.IB_CARROS.open(); // the grid filled again, as a search does
                dm.IB_CARROS.first();
                w.BitBtn2->click(); // Alterar
            } else {
                w.BitBtn1->click(); // Novo
                if (!automatic) dm.IB_CARROSPROTOCOLO->setAsInteger(900 + int(name.size()));
            }
            dm.IB_CARROSNOME->setAsString(name);
        };
        auto save = [&] {
            if (tab == u"office") w.BitBtn15->click();
            else w.BitBtn5->click();
        };
        auto enterAndSave = [&](const QString& name) {
            startRecord(name);
            save();
        };
        const QString table = tab == u"office" ? "DESPACHANTES where DESPACHANTE" : "CARROS where NOME";
        const QString counter = countOf(database, "select coalesce(max(PROTOCOLO), 0) from GERAIS");

        // Before: a save goes through.
        enterAndSave("ANTES");
        QVERIFY(script.shown.isEmpty());

        // The server is killed and started again while the record is being filled in.
        startRecord("PERDIDO");
        server.kill();
        QVERIFY(server.start());
        script.then(Prompt::Message);
        save();
        QCOMPARE(script.shown.size(), 1); // its own failure message, nothing more
        QCOMPARE(script.shown[0].text, kFailure);
        QVERIFY2(!script.shown[0].detail.isEmpty(), "the reason is given");
        QVERIFY2(script.shown[0].detail.contains("voltaram ao formulário") || script.shown[0].detail.contains("lido de novo"),
                 qPrintable(script.shown[0].detail));
        QCOMPARE(countOf(database, "select count(*) from " + table + " = 'PERDIDO'"), QString("0"));
        // The rollback ended the record's first try; over a new connection it is back in the form,
        // the registers too.
        db::Dataset& own = tab == u"office" ? dm.IB_DESPACHANTES : dm.IB_CARROS;
        QCOMPARE(own.state(), tab == u"altered" ? db::State::Edit : db::State::Insert);
        QCOMPARE((tab == u"office" ? dm.IB_DESPACHANTESDESPACHANTE : dm.IB_CARROSNOME)->asString(), QString("PERDIDO"));
        QVERIFY(!dm.IBDatabase1.lost());
        QVERIFY(dm.IB_SERVICOS.isOpen());
        // The second Salvar stores it, once.
        save();
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(countOf(database, "select count(*) from " + table + " = 'PERDIDO'"), QString("1"));

        // The next save succeeds, without restarting the program.
        enterAndSave("DEPOIS");
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(countOf(database, "select count(*) from " + table + " = 'DEPOIS'"), QString("1"));
        if (tab == u"altered") QCOMPARE(countOf(database, "select NOME from CARROS where ID = " +
                                                              QString::number(dm.IB_CARROSID->asInteger())),
                                        QString("DEPOIS"));
        if (automatic) // three numbers drawn (before, the second Salvar, after), none lost or given twice
            QCOMPARE(countOf(database, "select max(PROTOCOLO) from GERAIS").toInt(), counter.toInt() + 3);
    }

    // The loss found by an action that is not a save: that action fails with the engine's
    // reason; the next one connects again before it does anything.
    void nextActionConnectsAgainFirst()
    {
        TestDb tdb(5);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        ScriptedPrompter script;
        ProgramRun run(Config(server.prefix() + tdb.folder()).options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T"}));
        TF_Principal& w = run.w();
        TDM& dm = run.dm();
        QCOMPARE(dm.IB_CARROS.recordCount(), 5);

        server.kill();
        QVERIFY(server.start());
        // Novo reads the counter: the first call through the old connection.
        script.then(Prompt::Error);
        w.BitBtn1->click();
        QCOMPARE(script.shown.size(), 1);
        QVERIFY(dm.IBDatabase1.lost());
        QVERIFY(!dm.IB_CARROS.editing());

        // The next Novo: connected again first, the grid read again, a number proposed.
        w.BitBtn1->click();
        QCOMPARE(script.shown.size(), 1);
        QVERIFY(!dm.IBDatabase1.lost());
        QCOMPARE(dm.IB_CARROS.state(), db::State::Insert);
        QCOMPARE(w.Edit6->text(), QString("6"));
        dm.IB_CARROSNOME->setAsString("NOVO NA NOVA CONEXAO");
        w.BitBtn5->click();
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(countOf(server.prefix() + tdb.path(), "select PROTOCOLO from CARROS where NOME = 'NOVO NA NOVA CONEXAO'"),
                 QString("6"));
        dm.IB_CARROS.fetchAll();
        QCOMPARE(dm.IB_CARROS.recordCount(), 6);
    }

    // While the server stays away, every action fails with its reason and nothing is saved;
    // once it is back, the work goes on.
    void serverAwayThenBack()
    {
        TestDb tdb(5);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        ScriptedPrompter script;
        ProgramRun run(Config(server.prefix() + tdb.folder()).options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T"}));
        TF_Principal& w = run.w();
        TDM& dm = run.dm();

        server.kill();
        script.then(Prompt::Error).then(Prompt::Error);
        w.BitBtn1->click(); // finds the connection gone
        w.BitBtn1->click(); // cannot connect again: its own failure, with the engine's reason
        QCOMPARE(script.shown.size(), 2);
        QVERIFY2(script.shown[1].text.contains("Unable to complete network request"), qPrintable(script.shown[1].text));
        QVERIFY(dm.IBDatabase1.lost());

        QVERIFY(server.start());
        w.BitBtn1->click();
        QCOMPARE(script.shown.size(), 2);
        dm.IB_CARROSNOME->setAsString("DE VOLTA");
        w.BitBtn5->click();
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(countOf(server.prefix() + tdb.path(), "select count(*) from CARROS where NOME = 'DE VOLTA'"), QString("1"));
    }

    // The office changes the password on the server, which restarts with it, and writes it into
    // the configuration file: the running program, refused with the old one, reads the file
    // again and its next action works without a restart.
    void newPasswordReachesTheRunningProgram()
    {
        TestDb tdb(5);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        const QString database = server.prefix() + tdb.path();
        auto config = [&](const QString& password) {
            return Config(server.prefix() + tdb.folder())
                .options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T"})
                .rede("USUARIO", "SYSDBA")
                .rede("SENHA", password);
        };
        ScriptedPrompter script;
        ProgramRun run(config("plumbagot"));
        TF_Principal& w = run.w();
        TDM& dm = run.dm();
        QVERIFY(dm.IBDatabase1.connected());

        execOnOtherConnection(database, "alter user SYSDBA password 'senha nova'");
        config("senha nova").writeTo(run.folder());
        server.kill();
        QVERIFY(server.start());
        const QStringList fresh = schema::connectParams(Credentials{"SYSDBA", "senha nova"});
        QVERIFY(readOrFailure(database, "select count(*) from CARROS").startsWith("<falha")); // the old one is refused

        script.then(Prompt::Error);
        w.BitBtn1->click(); // finds the connection gone
        QCOMPARE(script.shown.size(), 1);
        w.BitBtn1->click(); // connects again: the old password refused, the file's new one taken
        QCOMPARE(script.shown.size(), 1);
        QVERIFY(!dm.IBDatabase1.lost());
        QCOMPARE(dm.IB_CARROS.state(), db::State::Insert);
        dm.IB_CARROSNOME->setAsString("COM A SENHA NOVA");
        w.BitBtn5->click();
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(readOrFailure(database, "select count(*) from CARROS where NOME = 'COM A SENHA NOVA'", fresh), "1");
    }

    // A server gone silent (no reset) is found by keepalive in under a minute: the program's
    // connection carries the short timing, and so does the one made again after a loss.
    void keepaliveFindsASilentServerSoon()
    {
        TestDb tdb(5);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        ScriptedPrompter script;
        ProgramRun run(Config(server.prefix() + tdb.folder()).options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T"}));
        const int port = server.prefix().section(u'/', 1).section(u':', 0, 0).toInt();
        // Once the housekeeping's own connection, beside the start, has closed (slow under the
        // sanitizers on a busy machine).
        run.w().waitForHousekeeping();
        QTRY_COMPARE_WITH_TIMEOUT(keepaliveIdleTo(port), QList<int>{keepalive::kIdleSeconds}, 30000);
        QVERIFY(keepalive::kIdleSeconds + keepalive::kIntervalSeconds * keepalive::kProbes < 60);

        server.kill();
        QVERIFY(server.start());
        script.then(Prompt::Error);
        run.w().BitBtn1->click(); // Novo reads the counter: finds the connection gone
        run.w().BitBtn1->click(); // connects again
        QCOMPARE(script.shown.size(), 1);
        QVERIFY(!run.dm().IBDatabase1.lost());
        run.w().waitForHousekeeping(); // the runs read again over a connection of its own
        QTRY_COMPARE_WITH_TIMEOUT(keepaliveIdleTo(port), QList<int>{keepalive::kIdleSeconds}, 30000);
    }
};

QX_TEST_MAIN(TestReconnect)
#include "test_reconnect.moc"
