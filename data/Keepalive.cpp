/*
 * Walks this process's open descriptors and sets the header's keepalive timing on each connected
 * IPv4 or IPv6 TCP socket that already has keepalive on.
 */
#include "data/Keepalive.h"

#include <QDir>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace keepalive {

void tighten()
{
#if defined(TCP_KEEPIDLE) && defined(TCP_KEEPINTVL) && defined(TCP_KEEPCNT)
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // Each entry's name is a descriptor number; a name that is no integer is skipped.
    for (const QString& name : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const int fd = name.toInt(&ok);
        if (!ok) continue;
        int type = 0, on = 0;
        socklen_t len = sizeof type;
        // A descriptor that is no socket fails here and is skipped, as is any non-stream socket.
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM) continue;
        len = sizeof on;
        if (::getsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, &len) != 0 || !on) continue;
        sockaddr_storage peer{};
        len = sizeof peer;
        // Only a connected socket has a peer; local sockets are left alone by the family check
        // below.
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
        if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) continue;
        // A silent peer is dropped after 20 + 6 × 5 = 50 seconds, the same span as the user
        // timeout's 50000 ms.
        const int idle = kIdleSeconds, interval = kIntervalSeconds, probes = kProbes;
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#ifdef TCP_USER_TIMEOUT
        const unsigned timeout = kUserTimeoutMs;
        ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout);
#endif
    }
#endif
}

} // namespace keepalive
