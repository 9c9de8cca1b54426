// qx-relay LISTEN_PORT TARGET_PORT ROUND_TRIP_MS MBIT_PER_S [SECONDS]: the benchmark's relay on its
// own, to try the program by hand over a slower link. Both ports on 127.0.0.1; 0 Mbit/s is no
// limit. It prints what crossed it each second that something did, and ends after SECONDS
// (600 unless given).
#include "Relay.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    bool ok[4] = {a.size() == 5 || a.size() == 6, true, true, true};
    const int listen = a.value(1).toInt(&ok[1]);
    const int target = a.value(2).toInt(&ok[2]);
    const double rtt = a.value(3).toDouble(&ok[3]);
    const double mbit = a.value(4).toDouble();
    const double seconds = a.size() == 6 ? a.value(5).toDouble() : 600.0;
    if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || target <= 0 || seconds <= 0 || seconds > 86400) {
        std::fprintf(stderr, "usage: qx-relay LISTEN_PORT TARGET_PORT ROUND_TRIP_MS MBIT_PER_S [SECONDS]\n");
        return 2;
    }
    bench::Relay relay(target, {rtt, mbit * 1e6 / 8}, seconds, listen);
    if (!relay.listening()) {
        std::fprintf(stderr, "qx-relay: %s\n", qPrintable(relay.error()));
        return 1;
    }
    std::printf("127.0.0.1:%d -> 127.0.0.1:%d, %.1f ms round trip, %.1f Mbit/s, for %.0f s\n", relay.port(), target, rtt,
                mbit, seconds);
    std::fflush(stdout);
    bench::RelayCounters last;
    for (int s = 0; s < int(seconds); ++s) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const bench::RelayCounters c = relay.counters();
        if (c.toServer == last.toServer && c.toClient == last.toClient) continue;
        std::printf("%5d s  to server %12llu B  to client %12llu B  round trips %8llu  connections %llu\n", s + 1,
                    static_cast<unsigned long long>(c.toServer), static_cast<unsigned long long>(c.toClient),
                    static_cast<unsigned long long>(c.roundTrips), static_cast<unsigned long long>(c.connections));
        std::fflush(stdout);
        last = c;
    }
    return 0;
}
