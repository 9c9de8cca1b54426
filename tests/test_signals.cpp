// The real program ended by a signal: it must end as closing its main window does,
// committing what was posted, whatever box or window is open at that moment.
#include "tests/Config.h"
#include "tests/TestDb.h"
#include "tests/TestServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

class TestSignals : public QObject {
    Q_OBJECT

private slots:
    void endsAsClosingDoes_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("reachable"); // the database can be opened
        QTest::newRow("SIGTERM after a post") << int(SIGTERM) << QStringList{"post", "SINAL TERM"} << true;
        QTest::newRow("SIGINT after a post") << int(SIGINT) << QStringList{"post", "SINAL INT"} << true;
        QTest::newRow("SIGHUP after a post") << int(SIGHUP) << QStringList{"post", "SINAL HUP"} << true;
        QTest::newRow("SIGTERM with a box open") << int(SIGTERM) << QStringList{"post", "CAIXA TERM", "box"} << true;
        QTest::newRow("SIGINT with a box open") << int(SIGINT) << QStringList{"post", "CAIXA INT", "box"} << true;
        QTest::newRow("SIGTERM with the filter window open")
            << int(SIGTERM) << QStringList{"post", "FILTRO", "window"} << true;
        QTest::newRow("SIGINT with the location window open") << int(SIGINT) << QStringList{} << false;
    }
    void endsAsClosingDoes()
    {
        QFETCH(int, signo);
        QFETCH(QStringList, args);
        QFETCH(bool, reachable);
        TestDb db(2);
        QTemporaryDir dir;
        const QString iniPath = dir.path() + "/corvantaCFG.ini";
        const QByteArray written = Config(reachable ? db.folder() : dir.path() + "/nada/").option("INICIARABERTO=T").text();
        spit(iniPath, written);

        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(QX_TEST_PROGRAM), QStringList{dir.path() + '/'} + args);
        QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
        QByteArray out;
        readUntil(p, out, "ready\n", 30000);
        QVERIFY2(out.contains("ready\n"), out.constData());

        QElapsedTimer t;
        t.start();
        QCOMPARE(::kill(pid_t(p.processId()), signo), 0);
        const bool ended = p.waitForFinished(5000);
        const qint64 took = t.elapsed();
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        QVERIFY2(ended, "still running 5 s after the signal");
        QVERIFY2(took < 2000, qPrintable(QString("ended %1 ms after the signal").arg(took)));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);

        if (!args.isEmpty() && args[0] == u"post")
            QCOMPARE(readOnOtherConnection(db.path(), "select count(*) from CARROS where NOME = '" + args[1] + "'"),
                     QString("1"));
        if (!reachable) QCOMPARE(slurp(iniPath), written); // leaving the location window writes nothing
    }

    // The server stops answering (SIGSTOP: no reset, the connection stays open) while the
    // program is inside a call to it: the signal still ends the program within a few seconds,
    // and the row it had posted, not committed, is not in the database afterwards.
    void endsWhileTheServerDoesNotAnswer_data()
    {
        QTest::addColumn<int>("signo");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void endsWhileTheServerDoesNotAnswer()
    {
        QFETCH(int, signo);
        if (!m_server) m_server = std::make_unique<TestServer>();
        QVERIFY2(m_server->started(), qPrintable(m_server->error()));
        TestDb db(2);
        QTemporaryDir dir;
        // The limit far away: only the signal may end the wait.
        Config(m_server->prefix() + db.folder()).option("INICIARABERTO=T").rede("ESPERA_SERVIDOR", "600").writeTo(dir.path());
        const QString name = QStringLiteral("PARADO %1").arg(signo);

        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(QX_TEST_PROGRAM), QStringList{dir.path() + '/', "post", name, "poll"});
        QVERIFY2(p.waitForStarted(10000), qPrintable(p.errorString()));
        QByteArray out;
        readUntil(p, out, "ready\n", 30000);
        QVERIFY2(out.contains("ready\n"), out.constData());

        m_server->pause();
        QTest::qWait(1000); // the next read is sent and waits for its answer
        QElapsedTimer t;
        t.start();
        QCOMPARE(::kill(pid_t(p.processId()), signo), 0);
        const bool ended = p.waitForFinished(15000);
        const qint64 took = t.elapsed();
        if (!ended) {
            p.kill();
            p.waitForFinished(5000);
        }
        m_server->resume();
        qInfo("ended %lld ms after the signal (%s)", took, p.exitStatus() == QProcess::NormalExit ? "orderly" : "by the deadline");
        QVERIFY2(ended, "still running 15 s after the signal");
        // Ended by its own orderly end, the call cancelled, not by the last-resort deadline.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(readOrFailure(m_server->prefix() + db.path(), "select count(*) from CARROS where NOME = '" + name + "'"),
                 QString("0"));
        QCOMPARE(readOrFailure(m_server->prefix() + db.path(), "select count(*) from CARROS"), QString("2"));
    }

    // A program this one starts does not inherit the signals blocked.
    void childProcessGetsTheSignals()
    {
        QTemporaryDir dir;
        const QString out = dir.path() + "/mask";
        // The program's own set-up, in this process.
        QProcess p;
        p.start(QStringLiteral(QX_TEST_PROGRAM), QStringList{"child-mask", out});
        QVERIFY(p.waitForFinished(20000));
        QTRY_VERIFY_WITH_TIMEOUT(slurp(out).contains("SigBlk"), 10000);
        const QByteArray line = slurp(out).trimmed();
        const quint64 blocked = line.mid(line.indexOf(':') + 1).trimmed().toULongLong(nullptr, 16);
        for (int s : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY2(!(blocked & (quint64(1) << (s - 1))), line.constData());
    }

private:
    std::unique_ptr<TestServer> m_server;
};

QTEST_GUILESS_MAIN(TestSignals)
#include "test_signals.moc"
