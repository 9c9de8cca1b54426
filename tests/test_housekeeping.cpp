// The start's housekeeping (a freeze left by a killed backup ended, the nightly backup runs read
// for the status bar) runs on a connection of its own beside the start, not on the window's
// connection before the registers open. The program reaches its server through a relay of the
// test's own that lets the window's connection through and holds, or refuses, the next one: the
// housekeeping's.
#include "data/SafeCopy.h"
#include "tests/Fixture.h"
#include "tests/TestServer.h"
#include "windows/U_Backup.h"

#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using ui::Prompt;

namespace {

const QDateTime kNow(QDate(2026, 12, 13), QTime(9, 30));
const QString kFailedRun = QStringLiteral("insert into QX_BACKUP_RUNS (FINISHED_AT, ARCHIVE, SIZE_BYTES, VERIFIED, REASON) "
                                          "values ('2026-12-13 02:10:00', '/srv/bck/bd.zip', 1000, 0, 'disco cheio')");

// A loopback TCP relay to the test server. Connections are numbered from 0 in the order they
// arrive; the policy says what becomes of each: passed on at once, held (its bytes wait in the
// socket) until release(), or closed at once.
class Relay {
public:
    enum class Policy { Forward, Hold, Refuse };

    Relay(int targetPort, std::function<Policy(int)> policy) : m_target(targetPort), m_policy(std::move(policy))
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = loopback(0);
        socklen_t n = sizeof a;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(m_listen, 8) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    ~Relay()
    {
        m_stop = true;
        if (m_acceptor.joinable()) m_acceptor.join();
        for (std::thread& t : m_pumps) t.join();
        if (m_listen >= 0) ::close(m_listen);
    }
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    QString prefix() const { return QStringLiteral("127.0.0.1/%1:").arg(m_port); }
    bool listening() const { return m_port != 0; }
    int accepted() const { return m_accepted; }
    void release() { m_released = true; }

private:
    static sockaddr_in loopback(int port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return a;
    }

    void acceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            const Policy policy = m_policy(m_accepted++);
            m_pumps.emplace_back([this, client, policy] { pump(client, policy); });
        }
    }

    void pump(int client, Policy policy)
    {
        if (policy == Policy::Hold)
            while (!m_released && !m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int server = policy == Policy::Refuse || m_stop ? -1 : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in a = loopback(m_target);
        if (server >= 0 && ::connect(server, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            char buf[65536];
            pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            while (!m_stop) {
                if (::poll(p, 2, 50) <= 0) continue;
                bool open = true;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!p[i].revents) continue;
                    const ssize_t got = ::read(p[i].fd, buf, sizeof buf);
                    open = got > 0 && ::send(p[1 - i].fd, buf, size_t(got), MSG_NOSIGNAL) == got;
                }
                if (!open) break;
            }
        }
        if (server >= 0) ::close(server);
        ::close(client);
    }

    int m_target;
    std::function<Policy(int)> m_policy;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false}, m_released{false};
    std::atomic<int> m_accepted{0};
    std::thread m_acceptor;
    std::vector<std::thread> m_pumps; // the acceptor's; joined once it has ended
};

// The window's connection is the first through the relay; the housekeeping's the second.
std::function<Relay::Policy(int)> second(Relay::Policy p)
{
    return [p](int i) { return i == 1 ? p : Relay::Policy::Forward; };
}

int portOf(const TestServer& s) { return s.prefix().section(u'/', 1).section(u':', 0, 0).toInt(); }

// A freeze as a killed backup leaves it: no live connection holds a mark.
void freezeAbandoned(const QString& name) { execOnOtherConnection(name, QStringLiteral("alter database begin backup")); }

} // namespace

class TestHousekeeping : public QObject {
    Q_OBJECT
    FixedClock clock{kNow};

private slots:
    void initTestCase() { Clock::setInstance(&clock); }
    void cleanupTestCase() { Clock::setInstance(nullptr); }
    void init() { ui::setEnding(false); }

    // The start is not held by a housekeeping connection that cannot go on: the registers are
    // open and counted with the freeze and the runs untouched; once its connection goes through,
    // the freeze is ended and the warning shown.
    void startDoesNotWaitForTheHousekeeping()
    {
        TestDb tdb(3);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        execOnOtherConnection(server.prefix() + tdb.path(), kFailedRun);
        freezeAbandoned(server.prefix() + tdb.path());
        QCOMPARE(safecopy::fileState(tdb.path()), safecopy::FileState::Frozen);
        Relay relay(portOf(server), second(Relay::Policy::Hold));
        QVERIFY(relay.listening());

        ScriptedPrompter script;
        ProgramRun run(Config(relay.prefix() + tdb.folder()).options({"INICIARABERTO=T"}));
        TF_Principal& w = run.w();
        TDM& dm = run.dm();
        QVERIFY(dm.IBDatabase1.connected());
        QCOMPARE(dm.IB_CARROS.recordCount(), 3);
        QCOMPARE(w.GroupBox1->title(), "Registros Visualizados: 0000000003");
        QVERIFY(dm.IB_DESPACHANTES.isOpen());
        QTRY_COMPARE(relay.accepted(), 2); // the housekeeping's connection, held
        QCOMPARE(w.StatusPanels[0]->text(), QString());
        QCOMPARE(safecopy::fileState(tdb.path()), safecopy::FileState::Frozen);

        relay.release();
        QTRY_COMPARE(w.StatusPanels[0]->text(), "Backup falhou");
        QTRY_COMPARE(safecopy::fileState(tdb.path()), safecopy::FileState::Normal);
        QVERIFY2(script.shown.isEmpty(), qPrintable(script.unexpected.join(", ")));
    }

    // A backup asked for while the housekeeping still ends an abandoned freeze waits for it: its
    // window opens on a file no longer frozen, and its own freeze is not ended under it.
    void backupWaitsForTheHousekeeping()
    {
        TestDb tdb(3);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        freezeAbandoned(server.prefix() + tdb.path());
        Relay relay(portOf(server), second(Relay::Policy::Hold));
        QVERIFY(relay.listening());
        QTemporaryDir out;
        const QString dest = out.path() + u'/';

        ScriptedPrompter script;
        ProgramRun run(Config(relay.prefix() + tdb.folder()).origem(tdb.folder()).destino(dest).options({"INICIARABERTO=T"}));
        TF_Principal& w = run.w();
        QTRY_COMPARE(relay.accepted(), 2);
        QCOMPARE(safecopy::fileState(tdb.path()), safecopy::FileState::Frozen);

        safecopy::FileState atOpening = safecopy::FileState::Frozen;
        script.thenWindow([&](QDialog* d) {
            auto* f = static_cast<TF_Backup*>(d);
            atOpening = safecopy::fileState(tdb.path());
            script.then(Prompt::Message);
            f->BitBtn1->click();
        });
        // Let go while the click waits (the window's thread waits plainly: another thread does it).
        std::thread releaser([&relay] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            relay.release();
        });
        w.SpeedButton4->click();
        releaser.join();
        QCOMPARE(atOpening, safecopy::FileState::Normal);
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[1].text, QStringLiteral("Backup efetuado com sucesso"));
        QVERIFY(QFile::exists(run.program().F_Backup->lastArchive()));
        QCOMPARE(safecopy::fileState(tdb.path()), safecopy::FileState::Normal);
    }

    // The housekeeping that fails says nothing and leaves the window working: its connection
    // refused, or held past the server-call limit (the program's end then waits for it no longer
    // than that limit). The freeze stays for the next backup to end, the runs unread.
    void failedHousekeepingLeavesTheWindowWorking_data()
    {
        QTest::addColumn<int>("policy");
        QTest::newRow("connection refused") << int(Relay::Policy::Refuse);
        QTest::newRow("connection never answered") << int(Relay::Policy::Hold);
    }
    void failedHousekeepingLeavesTheWindowWorking()
    {
        QFETCH(int, policy);
        TestDb tdb(3);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        execOnOtherConnection(server.prefix() + tdb.path(), kFailedRun);
        freezeAbandoned(server.prefix() + tdb.path());
        Relay relay(portOf(server), second(Relay::Policy(policy)));
        QVERIFY(relay.listening());

        ScriptedPrompter script;
        ProgramRun run(Config(relay.prefix() + tdb.folder())
                           .options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T"})
                           .rede("ESPERA_SERVIDOR", "2"));
        TF_Principal& w = run.w();
        TDM& dm = run.dm();
        QTRY_COMPARE(relay.accepted(), 2);
        w.waitForHousekeeping();
        QCOMPARE(w.StatusPanels[0]->text(), QString());
        QCOMPARE(safecopy::fileState(tdb.path()), safecopy::FileState::Frozen);

        w.BitBtn1->click(); // Novo reads the protocol counter over the window's connection
        QCOMPARE(dm.IB_CARROS.state(), db::State::Insert);
        QCOMPARE(dm.IB_CARROS.recordCount(), 3);
        QVERIFY2(script.shown.isEmpty(), qPrintable(script.unexpected.join(", ")));
        relay.release(); // the held connection, given up by now, goes nowhere
    }
};

QX_TEST_MAIN(TestHousekeeping)
#include "test_housekeeping.moc"
