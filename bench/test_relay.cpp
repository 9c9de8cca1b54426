// The benchmark's relay: what crosses it arrives whole and in order, whatever its latency and
// rate, and its counters tell the bytes each way and the round trips exactly.
#include "Relay.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

namespace {

// Byte k of exchange e is (7e + k mod 251) & 0xff: exchange 2, byte 300 gives 14 + 49 = 63. Bytes
// vary along an answer and each exchange starts elsewhere, so a lost, repeated or misplaced chunk
// shows as a wrong byte unless the shift is a multiple of 251.
char pattern(int exchange, size_t k) { return char((exchange * 7 + int(k % 251)) & 0xff); }

void bounded(int fd)
{
    const timeval t{10, 0}; // a relay that loses bytes fails the test instead of hanging it
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

// A stream read may return less than asked, so it loops; false on end of stream, on an error or on
// the timeout bounded sets, with into then partly filled.
bool readExactly(int fd, std::vector<char>& into, size_t n)
{
    into.assign(n, 0);
    for (size_t got = 0; got < n;) {
        const ssize_t r = ::read(fd, into.data() + got, n - got);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

// Loops over partial sends; MSG_NOSIGNAL turns a send to a closed peer into an error instead of a
// SIGPIPE that would end the test process.
bool writeAll(int fd, const std::vector<char>& bytes)
{
    for (size_t sent = 0; sent < bytes.size();) {
        const ssize_t r = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (r <= 0) return false;
        sent += size_t(r);
    }
    return true;
}

// Port 0 with listening lets the system choose a free port, read back by portOf; -1 tells the
// tests that nothing accepted the connection.
int loopbackSocket(int port, bool listening)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listening) {
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0) return -1;
    } else if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    bounded(fd);
    return fd;
}

int portOf(int fd)
{
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A server for one connection: each exchange reads `request` bytes and answers `answer` bytes
// of its pattern; then it closes at once, whatever the relay still holds.
class Server {
public:
    Server(int exchanges, size_t request, size_t answer) : m_listen(loopbackSocket(0, true))
    {
        m_thread = std::thread([=, this] {
            // If the relay never connects, the destructor's shutdown of the listening socket makes
            // accept fail, so the join can return.
            const int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0) return;
            bounded(fd);
            std::vector<char> in, out(answer);
            for (int e = 0; e < exchanges; ++e) {
                if (!readExactly(fd, in, request)) break;
                for (size_t k = 0; k < answer; ++k) out[k] = pattern(e, k);
                if (!writeAll(fd, out)) break;
                // Counted after the whole answer went out; atomic since the test thread reads it.
                ++m_answered;
            }
            ::close(fd);
        });
    }
    // Shutdown before join wakes a thread still in accept; close after it keeps the descriptor
    // valid while the thread may use it.
    ~Server()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return portOf(m_listen); }
    int answered() const { return m_answered; }

private:
    int m_listen;
    std::atomic<int> m_answered{0};
    std::thread m_thread;
};

} // namespace

class TestRelay : public QObject {
    Q_OBJECT

private slots:
    void exchangesArriveWholeAndAreCounted_data()
    {
        QTest::addColumn<double>("roundTripMs");
        QTest::addColumn<double>("bytesPerSecond");
        QTest::addColumn<int>("exchanges");
        QTest::addColumn<int>("request");
        QTest::addColumn<int>("answer");
        // Zero means no delay or no limit. In the last row 200 kB/s over 1 ms carries 200 bytes a
        // round trip, so a 3000-byte request takes about 15 ms.
        QTest::newRow("no limit") << 0.0 << 0.0 << 5 << 100 << 1000;
        // Answers larger than what the relay holds for one way: the sender is held back, not lost.
        QTest::newRow("rate, answers beyond the window") << 0.2 << 50e6 << 2 << 10 << 600 * 1024;
        QTest::newRow("latency, one byte each way") << 4.0 << 0.0 << 3 << 1 << 1;
        QTest::newRow("rate below a packet a round trip") << 1.0 << 200e3 << 3 << 3000 << 20;
    }
    void exchangesArriveWholeAndAreCounted()
    {
        QFETCH(double, roundTripMs);
        QFETCH(double, bytesPerSecond);
        QFETCH(int, exchanges);
        QFETCH(int, request);
        QFETCH(int, answer);
        Server server(exchanges, size_t(request), size_t(answer));
        bench::Relay relay(server.port(), {roundTripMs, bytesPerSecond}, 60);
        QVERIFY2(relay.listening(), qPrintable(relay.error()));
        const int fd = loopbackSocket(relay.port(), false);
        QVERIFY(fd >= 0);
        std::vector<char> in;
        for (int e = 0; e < exchanges; ++e) {
            // The request's bytes do not matter to the server; the answer is checked against
            // pattern so that a failure names the exchange and the byte.
            QVERIFY(writeAll(fd, std::vector<char>(size_t(request), 'q')));
            QVERIFY2(readExactly(fd, in, size_t(answer)), qPrintable(QStringLiteral("exchange %1").arg(e)));
            for (size_t k = 0; k < in.size(); ++k)
                if (in[k] != pattern(e, k)) QFAIL(qPrintable(QStringLiteral("exchange %1, byte %2").arg(e).arg(k)));
        }
        // The server closed after its last answer: the client sees the end once everything came.
        char more = 0;
        // Read gives 0 at the end of the stream; a relay that never passes the close on makes it
        // time out with -1, and the comparison fails.
        QCOMPARE(::read(fd, &more, 1), ssize_t(0));
        ::close(fd);
        const bench::RelayCounters c = relay.counters();
        // Exact counts: the no-limit row gives 500 bytes to the server, 5000 to the client and 5
        // round trips.
        QCOMPARE(c.toServer, std::uint64_t(exchanges) * std::uint64_t(request));
        QCOMPARE(c.toClient, std::uint64_t(exchanges) * std::uint64_t(answer));
        QCOMPARE(c.roundTrips, std::uint64_t(exchanges));
        QCOMPARE(c.connections, std::uint64_t(1));
        // Final without waiting: the server counts each answer before it closes, and the client
        // has already seen that close.
        QCOMPARE(server.answered(), exchanges);
    }

    void countersResetBetweenActions()
    {
        Server server(2, 50, 70);
        bench::Relay relay(server.port(), {}, 60);
        const int fd = loopbackSocket(relay.port(), false);
        QVERIFY(fd >= 0);
        std::vector<char> in;
        QVERIFY(writeAll(fd, std::vector<char>(50, 'a')));
        QVERIFY(readExactly(fd, in, 70));
        // After the reset only the second exchange counts: 50 bytes, 70 bytes, one round trip.
        relay.resetCounters();
        QVERIFY(writeAll(fd, std::vector<char>(50, 'b')));
        QVERIFY(readExactly(fd, in, 70));
        ::close(fd);
        const bench::RelayCounters c = relay.counters();
        QCOMPARE(c.toServer, std::uint64_t(50));
        QCOMPARE(c.toClient, std::uint64_t(70));
        QCOMPARE(c.roundTrips, std::uint64_t(1));
    }

    void aServerThatIsNotThereClosesTheClientAndTheRelayGoesOn()
    {
        int gone = 0;
        {
            const int fd = loopbackSocket(0, true); // a port nobody listens on once closed
            gone = portOf(fd);
            ::close(fd);
        }
        // The relay cannot reach the closed port and closes the client, so read sees the end; a
        // connection counts only once it reaches the server.
        bench::Relay relay(gone, {}, 60);
        const int fd = loopbackSocket(relay.port(), false);
        QVERIFY(fd >= 0);
        char byte = 0;
        QCOMPARE(::read(fd, &byte, 1), ssize_t(0));
        ::close(fd);
        QCOMPARE(relay.counters().connections, std::uint64_t(0));
    }

    void itEndsByItselfAfterItsLifetime()
    {
        // Port 1 is never dialled; polling every 50 ms for up to 5 s, a refused connect shows the
        // relay stopped listening after its 0.2 s lifetime.
        bench::Relay relay(1, {}, 0.2);
        QVERIFY(relay.listening());
        bool refused = false;
        for (int i = 0; i < 100 && !refused; ++i) {
            QTest::qWait(50);
            const int fd = loopbackSocket(relay.port(), false);
            refused = fd < 0;
            if (fd >= 0) ::close(fd);
        }
        QVERIFY2(refused, "still listening long after its lifetime");
    }
};

QTEST_GUILESS_MAIN(TestRelay)
#include "test_relay.moc"
