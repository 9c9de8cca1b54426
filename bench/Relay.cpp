/*
 * Forwards TCP connections on loopback to a target port on one background thread, delaying and
 * rate-limiting each direction to imitate a slower link. A listening socket accepts clients, and
 * each client is paired with a fresh connection to the target. Each direction is a Way that queues
 * what it reads as Chunks with a due time, taken from a token bucket plus half the round trip. It
 * stops reading once kWindow bytes are held. The profile is shared under a mutex, while the lift
 * time, stop flag and counters are atomics that the loop reads on every turn.
 */
#include "Relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Gives the steady clock's count since its epoch in nanoseconds, the unit m_liftAt is kept in, so
// a time point can travel through an atomic integer.
std::int64_t nanos(Clock::time_point t) { return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count(); }

// What the relay holds for one direction before it stops reading its source: the window a
// TCP receiver would offer, so that a slow link slows the sender instead of filling memory.
constexpr size_t kWindow = 256 * 1024;
// Each read takes at most this many bytes, so one Chunk never holds more.
constexpr size_t kChunk = 16 * 1024;
// One packet passes at once; anything larger waits for its tokens.
constexpr double kBurst = 1500;

// `sent` lets a partly delivered chunk resume where the last send stopped; `due` is the earliest
// time it may leave.
struct Chunk {
    std::vector<char> bytes;
    size_t sent = 0;
    Clock::time_point due;
};

// One way of one connection: the bytes read from `from`, each due at `to` when its tokens have
// been paid and the latency has passed.
struct Way {
    int from = -1, to = -1;
    std::deque<Chunk> queue;
    // Bytes queued and not yet fully sent; while this is at least kWindow, the source is not
    // polled for input.
    size_t held = 0;
    bool eof = false;
    // Token bucket starting full; it goes negative when a chunk outruns the rate, and that debt
    // delays the chunks after it.
    double tokens = kBurst;
    Clock::time_point refilled{};
    // Due time of the last chunk scheduled, the floor for the next one.
    Clock::time_point lastDue{};

    // Example at 2.5e6 B/s and 50 ms round trip with a full bucket: a 16384-byte chunk leaves
    // tokens at 1500 - 16384 = -14884, so it waits 14884 / 2.5e6 ≈ 5.95 ms, plus 25 ms, and is due
    // about 31 ms from now.
    void schedule(Chunk&& c, Clock::time_point now, const LinkProfile& p, bool lifted)
    {
        // With no rate the bucket is simply refilled; latency is still added below unless the link
        // is lifted.
        if (lifted || p.bytesPerSecond <= 0) {
            tokens = kBurst;
            c.due = now;
        } else {
            const double elapsed = std::chrono::duration<double>(now - refilled).count();
            // Refill for the time since the last chunk, never above one packet's worth.
            tokens = std::min(kBurst, tokens + elapsed * p.bytesPerSecond);
            tokens -= double(c.bytes.size());
            const double wait = tokens < 0 ? -tokens / p.bytesPerSecond : 0;
            c.due = now + std::chrono::nanoseconds(std::int64_t(wait * 1e9));
        }
        refilled = now;
        if (lifted) {
            // What was scheduled before the lift has no claim on what comes after it.
            lastDue = now;
        } else {
            c.due += std::chrono::nanoseconds(std::int64_t(p.roundTripMs * 1e6 / 2));
            // Bytes leave in the order they came.
            c.due = std::max(c.due, lastDue);
            lastDue = c.due;
        }
        held += c.bytes.size();
        queue.push_back(std::move(c));
    }
};

// up.from and down.to are the client socket, up.to and down.from the server socket, so closing the
// two `up` descriptors closes each socket once. lastUp records the direction of the last read, for
// counting round trips.
struct Connection {
    Way up, down; // towards the server, towards the client
    bool lastUp = false;
    bool closed = false;
    ~Connection()
    {
        if (up.from >= 0) ::close(up.from);
        if (up.to >= 0) ::close(up.to);
    }
};

// Disables Nagle's algorithm, so small writes are not held back by the relay's own sockets on top
// of the modelled latency.
void nonBlocking(int fd)
{
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Connects while still blocking, which is quick on loopback, then switches to non-blocking;
// returns -1 if either socket or connect fails.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    nonBlocking(fd);
    return fd;
}

} // namespace

// On any failure m_error holds the errno text, m_listen stays -1 and no thread starts. getsockname
// reads back the port the kernel picked when listenPort is 0.
Relay::Relay(int targetPort, LinkProfile profile, double lifetimeSeconds, int listenPort)
    : m_target(targetPort), m_profile(profile)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(listenPort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_listen = fd;
    m_port = ntohs(a.sin_port);
    const auto end = Clock::now() + std::chrono::milliseconds(std::int64_t(lifetimeSeconds * 1000));
    m_thread = std::thread([this, end] { run(end); });
}

Relay::~Relay() { stop(); }

// The loop sees the flag on its next turn, and each wait is at most 50 ms, so join returns soon
// after.
void Relay::stop()
{
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void Relay::setProfile(LinkProfile profile)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_profile = profile;
}

LinkProfile Relay::profile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_profile;
}

// Stored as an absolute steady-clock time; the loop compares it on each turn and on each read.
void Relay::liftAfter(double seconds)
{
    m_liftAt = nanos(Clock::now() + std::chrono::nanoseconds(std::int64_t(seconds * 1e9)));
}

// INT64_MAX is a time no clock reaches, so no lift is pending.
void Relay::limit() { m_liftAt = INT64_MAX; }

// Each counter is loaded separately, so while traffic flows the four values need not come from the
// same instant.
RelayCounters Relay::counters() const
{
    RelayCounters c;
    c.toServer = m_toServer;
    c.toClient = m_toClient;
    c.roundTrips = m_roundTrips;
    c.connections = m_connections;
    return c;
}

void Relay::resetCounters()
{
    m_toServer = 0;
    m_toClient = 0;
    m_roundTrips = 0;
    m_connections = 0;
}

void Relay::run(Clock::time_point end)
{
    std::vector<std::unique_ptr<Connection>> conns;
    std::vector<pollfd> fds;
    std::vector<char> buffer(kChunk);
    // Connections still open when the loop ends are closed as `conns` is destroyed.
    while (!m_stop && Clock::now() < end) {
        // Copied once per turn under the mutex, so a setProfile takes effect from the next turn.
        const LinkProfile profile = this->profile();
        const auto now = Clock::now();
        const bool lifted = nanos(now) >= m_liftAt.load();
        // What is due now, and when the next thing is.
        auto wake = now + std::chrono::milliseconds(50);
        fds.clear();
        fds.push_back({m_listen, POLLIN, 0});
        for (auto& c : conns) {
            for (Way* w : {&c->up, &c->down}) {
                // fds holds the listener first, then two entries per Way in this exact order; the
                // scan after ppoll walks them with the same order and relies on `conns` being
                // unchanged in between.
                short in = (!w->eof && w->held < kWindow) ? POLLIN : 0;
                short out = 0;
                if (!w->queue.empty()) {
                    const auto due = lifted ? now : w->queue.front().due;
                    if (due <= now) out = POLLOUT;
                    else wake = std::min(wake, due);
                }
                fds.push_back({w->from, in, 0});
                fds.push_back({w->to, out, 0});
            }
        }
        const std::int64_t liftAt = m_liftAt.load();
        // Wake at the lift, so queued chunks leave as soon as it starts.
        if (!lifted && liftAt < nanos(wake)) wake = Clock::time_point(std::chrono::nanoseconds(liftAt));
        const std::int64_t waitNs = std::max<std::int64_t>(0, nanos(wake) - nanos(now));
        const timespec timeout{time_t(waitNs / 1000000000), long(waitNs % 1000000000)};
        ::ppoll(fds.data(), fds.size(), &timeout, nullptr);

        const auto t = Clock::now();
        // Index 0 is the listener.
        size_t k = 1;
        for (auto& c : conns) {
            for (Way* w : {&c->up, &c->down}) {
                const short inEvents = fds[k++].revents;
                const short outEvents = fds[k++].revents;
                // A hangup or error also triggers a read, which then returns 0 or fails and marks
                // the end.
                if (!w->eof && (inEvents & (POLLIN | POLLHUP | POLLERR))) {
                    const ssize_t n = ::read(w->from, buffer.data(), buffer.size());
                    if (n > 0) {
                        const bool up = w == &c->up;
                        (up ? m_toServer : m_toClient) += std::uint64_t(n);
                        // One round trip is counted for each switch from reading towards the
                        // server to reading towards the client.
                        if (!up && c->lastUp) ++m_roundTrips;
                        c->lastUp = up;
                        w->schedule(Chunk{std::vector<char>(buffer.data(), buffer.data() + n), 0, {}}, t, profile,
                                    nanos(t) >= m_liftAt.load());
                    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                        w->eof = true;
                    }
                }
                if (outEvents & (POLLOUT | POLLERR | POLLHUP)) {
                    while (!w->queue.empty() && (lifted || w->queue.front().due <= t)) {
                        Chunk& ch = w->queue.front();
                        const ssize_t n = ::send(w->to, ch.bytes.data() + ch.sent, ch.bytes.size() - ch.sent, MSG_NOSIGNAL);
                        if (n < 0) {
                            if (errno == EAGAIN || errno == EINTR) break;
                            c->closed = true; // the other end is gone
                            break;
                        }
                        ch.sent += size_t(n);
                        // A partial send stops the drain; the rest goes once POLLOUT comes again.
                        if (ch.sent < ch.bytes.size()) break;
                        // held drops only when a chunk is wholly sent, which keeps it in step with
                        // the window check.
                        w->held -= ch.bytes.size();
                        w->queue.pop_front();
                    }
                }
                // A side that ended, with everything it sent delivered: the connection ends.
                if (w->eof && w->queue.empty()) c->closed = true;
            }
        }
        // Destroying a Connection closes both of its sockets.
        conns.erase(std::remove_if(conns.begin(), conns.end(), [](const auto& c) { return c->closed; }), conns.end());

        // Accepting happens after the scan, so new connections are not in this turn's fds and the
        // indices still match.
        if (fds[0].revents & POLLIN) {
            // At most 16 accepts per turn, so the queues are not starved.
            for (int i = 0; i < 16; ++i) {
                const int client = ::accept(m_listen, nullptr, nullptr);
                if (client < 0) break;
                const int server = connectTo(m_target);
                // If the target refuses, the client is dropped at once.
                if (server < 0) {
                    ::close(client);
                    continue;
                }
                nonBlocking(client);
                auto c = std::make_unique<Connection>();
                c->up.from = c->down.to = client;
                c->up.to = c->down.from = server;
                c->up.refilled = c->down.refilled = t;
                ++m_connections;
                conns.push_back(std::move(c));
            }
        }
    }
    // Its lifetime over: nobody reaches the server through it any more.
    ::close(m_listen);
}

} // namespace bench
