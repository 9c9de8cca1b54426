#pragma once
// A TCP relay on loopback between the program and a Firebird server: it adds the latency and the
// rate of a slower network, and counts what crosses it, so that a benchmark can tell what each
// action of the program costs over a real link. It runs on a thread of its own (the program's
// calls to the server block the thread that makes them) and ends by itself after its lifetime.
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

namespace bench {

struct LinkProfile {
    double roundTripMs = 0;     // half of it is added each way
    double bytesPerSecond = 0;  // each way; 0: no limit
};

struct RelayCounters {
    std::uint64_t toServer = 0, toClient = 0;
    // A burst towards the server followed by an answer towards the client, on any connection.
    std::uint64_t roundTrips = 0;
    std::uint64_t connections = 0;
};

class Relay {
public:
    // Listens on 127.0.0.1:listenPort (0: a free port) and forwards to 127.0.0.1:targetPort.
    Relay(int targetPort, LinkProfile profile, double lifetimeSeconds = 3 * 3600.0, int listenPort = 0);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    bool listening() const { return m_listen >= 0; }
    QString error() const { return m_error; }
    int port() const { return m_port; }

    void setProfile(LinkProfile profile);
    LinkProfile profile() const;
    // The link runs without latency or rate limit from `seconds` from now until the next
    // limit(): a benchmark's cap on an action that would otherwise take minutes.
    void liftAfter(double seconds);
    void liftNow() { liftAfter(0); }
    void limit(); // the profile's limits again, no lift pending

    RelayCounters counters() const;
    void resetCounters();
    void stop();

private:
    using Clock = std::chrono::steady_clock;
    void run(Clock::time_point end);

    int m_listen = -1;
    int m_port = 0;
    int m_target = 0;
    QString m_error;
    mutable std::mutex m_mutex; // the profile
    LinkProfile m_profile;
    std::atomic<std::int64_t> m_liftAt{INT64_MAX}; // steady clock, nanoseconds
    std::atomic<bool> m_stop{false};
    std::atomic<std::uint64_t> m_toServer{0}, m_toClient{0}, m_roundTrips{0}, m_connections{0};
    std::thread m_thread;
};

} // namespace bench
