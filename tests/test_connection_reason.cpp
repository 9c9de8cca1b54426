// The real program whose start-up cannot connect: the database tried and the engine's reason on
// standard error, the password nowhere, and for the clerk the location window as always.
#include "tests/Fixture.h"
#include "tests/TestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <csignal>

class TestConnectionReason : public QObject {
    Q_OBJECT

private slots:
    void reasonOnStandardError_data()
    {
        QTest::addColumn<bool>("serverUp");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("explained"); // in Portuguese
        QTest::addColumn<QString>("reason");    // the engine's own text
        QTest::newRow("server down") << false << QString() << QString() << "A conexão com o banco de dados caiu"
                                     << "Unable to complete network request";
        QTest::newRow("password refused") << true << "SYSDBA" << "SenhaErrada42" << "recusou o usuário ou a senha"
                                          << "user name and password are not defined";
        QTest::newRow("user unknown") << true << "NINGUEM" << "Outra99" << "recusou o usuário ou a senha"
                                      << "user name and password are not defined";
    }
    void reasonOnStandardError()
    {
        QFETCH(bool, serverUp);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, explained);
        QFETCH(QString, reason);
        TestDb db(3);
        TestServer server; // a port of this test's own; stopped for the first case
        QVERIFY2(server.started(), qPrintable(server.error()));
        if (!serverUp) server.kill();
        const QString caminho = server.prefix() + db.folder();

        QTemporaryDir dir;
        Config config(caminho);
        if (!user.isEmpty()) config.rede("USUARIO", user).rede("SENHA", password);
        config.option("INICIARABERTO=T").writeTo(dir.path());
        const QByteArray written = slurp(dir.path() + "/corvantaCFG.ini");

        QProcess p;
        p.start(QStringLiteral(QX_TEST_PROGRAM), {dir.path() + '/'});
        QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
        // "ready" comes from inside the location window's own loop: it is on the screen.
        QByteArray out;
        readUntil(p, out, "ready\n", 30000);
        QVERIFY2(out.contains("ready\n"), out.constData());
        QCOMPARE(::kill(pid_t(p.processId()), SIGTERM), 0);
        QVERIFY(p.waitForFinished(10000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());

        const QString line = err.split(u'\n').filter("corvanta QX:").value(0);
        QVERIFY2(line.startsWith(QStringLiteral("corvanta QX: não foi possível conectar ao banco de dados \"%1BD.GDB\". "
                                                "Motivo: ")
                                     .arg(caminho)),
                 qPrintable(err));
        QVERIFY2(line.contains(explained) && line.contains(reason), qPrintable(err));
        QVERIFY2(line.indexOf(explained) < line.indexOf(reason), "the explanation first, the engine's text after it");
        if (!password.isEmpty()) QVERIFY2(!err.contains(password), "the password reached standard error");
        QCOMPARE(slurp(dir.path() + "/corvantaCFG.ini"), written); // the location window, left alone, wrote nothing
    }
};

QTEST_GUILESS_MAIN(TestConnectionReason)
#include "test_connection_reason.moc"
