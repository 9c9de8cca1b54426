// Every call to a server has a bound: one that gets no answer (the server stopped, packets
// dropped without a reset) or that runs past the limit is cancelled from the watchdog's thread
// and fails as a lost connection; the work it was doing is not stored, and the next transaction
// connects again once the server answers.
#include "data/Engine.h"
#include "data/ServerCall.h"
#include "tests/TestDb.h"
#include "tests/TestServer.h"

#include <QElapsedTimer>
#include <QTest>

#include <memory>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct Connection {
    db::Database database;
    db::Transaction transaction{&database};
    explicit Connection(const QString& name)
    {
        database.databaseName = name;
        database.params = schema::connectParams();
        transaction.params = db::readCommitted();
        database.connect();
        transaction.start();
    }
};

// Runs one statement on the connection's transaction.
quint64 run(Connection& c, const QString& sql)
{
    db::Statement s;
    s.prepare(&c.transaction, sql);
    std::vector<unsigned char> out(s.output().length);
    return s.execute(&c.transaction, s.inputMessage([](const QString&) { return db::Value::null(); }),
                     out.empty() ? nullptr : out.data());
}

// A select the engine works on for many seconds, answering nothing meanwhile.
const QString kSlow = QStringLiteral("select count(*) from RDB$FIELDS a, RDB$FIELDS b, RDB$FIELDS c, RDB$FIELDS d");

} // namespace

class TestServerWait : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>();
        QVERIFY2(m_server->started(), qPrintable(m_server->error()));
    }
    void cleanup()
    {
        m_server->resume();
        db::calls::setLimit(db::calls::kDefaultLimit);
    }

    // The limit reached, whether the server answers the cancel (a long select) or answers
    // nothing at all (stopped): a lost connection, and no row of the write it was doing.
    void limitCancels_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("write");
        QTest::newRow("server stopped during a write") << true << true;
        QTest::newRow("server stopped during a read") << true << false;
        QTest::newRow("a select longer than the limit") << false << false;
    }
    void limitCancels()
    {
        QFETCH(bool, stopped);
        QFETCH(bool, write);
        TestDb file(2);
        const QString name = m_server->prefix() + file.path();
        Connection c(name);
        QVERIFY(c.database.serverCalls());
        db::calls::setLimit(1s);
        if (write) run(c, "insert into CARROS (ID, PROTOCOLO, NOME) values (900, 900, 'METADE')");
        if (stopped) m_server->pause();

        QElapsedTimer t;
        t.start();
        bool lost = false;
        try {
            run(c, write ? QStringLiteral("insert into CARROS (ID, PROTOCOLO, NOME) values (901, 901, 'METADE')") : kSlow);
        } catch (const db::Error& e) {
            lost = e.connectionLost();
            QVERIFY2(e.text().startsWith("A conexão com o banco de dados caiu"), qPrintable(e.text()));
        }
        const qint64 took = t.elapsed();
        qInfo("cancelled after %lld ms", took);
        QVERIFY2(lost, "the call was not cancelled as a lost connection");
        QVERIFY(c.database.lost());

        m_server->resume();
        // The transaction is gone with its connection: nothing of it stored.
        c.transaction.rollback();
        QCOMPARE(readOrFailure(name, "select count(*) from CARROS where NOME = 'METADE'"), QString("0"));
        // The next transaction connects again and works.
        db::calls::setLimit(db::calls::kDefaultLimit);
        c.transaction.start();
        QVERIFY(!c.database.lost());
        run(c, "insert into CARROS (ID, PROTOCOLO, NOME) values (902, 902, 'DEPOIS')");
        c.transaction.commit();
        QCOMPARE(readOrFailure(name, "select count(*) from CARROS where NOME = 'DEPOIS'"), QString("1"));
    }

    // Asked from another thread (the waiting notice's "stop waiting"), the call is cancelled at
    // once: the limit is far beyond the test's own timeout, so nothing else could end it.
    void cancelledAtOnceFromAnotherThread()
    {
        TestDb file(2);
        Connection c(m_server->prefix() + file.path());
        db::calls::setLimit(std::chrono::hours(1));
        m_server->pause();
        std::thread stopper([&c] {
            std::this_thread::sleep_for(500ms);
            while (!c.database.serverCalls()->cancelNow()) std::this_thread::sleep_for(50ms);
        });
        QElapsedTimer t;
        t.start();
        bool lost = false;
        try {
            run(c, kSlow);
        } catch (const db::Error& e) {
            lost = e.connectionLost();
        }
        const qint64 took = t.elapsed();
        stopper.join();
        qInfo("cancelled %lld ms after the call began (asked after 500 ms)", took);
        QVERIFY(lost);
        QVERIFY(!c.database.serverCalls()->cancelNow()); // nothing in progress any more
    }

    // A call that ends in time is not touched, however many there are (a million-row reading is
    // a million calls), and the embedded engine has no watch at all.
    void callsInTimeUntouched()
    {
        TestDb file(2);
        Connection c(m_server->prefix() + file.path());
        db::calls::setLimit(1s);
        for (int i = 0; i < 30; ++i) {
            run(c, "select count(*) from CARROS");
            std::this_thread::sleep_for(50ms); // the watchdog's passes fall between calls and inside them
        }
        QVERIFY(!c.database.lost());
        QCOMPARE(c.database.serverCalls()->waited().count(), 0);

        TestDb other(2);
        Connection local(other.path());
        QVERIFY(!local.database.serverCalls());
    }

private:
    std::unique_ptr<TestServer> m_server;
};

QTEST_GUILESS_MAIN(TestServerWait)
#include "test_server_wait.moc"
