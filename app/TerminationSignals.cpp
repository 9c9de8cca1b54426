#include "app/TerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_fds[2] = {-1, -1}; // [0] read by the event loop, [1] written by the handler
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void onSignal(int signo)
{
    const int saved = errno;
    const unsigned char b = static_cast<unsigned char>(signo);
    if (g_fds[1] >= 0) [[maybe_unused]] const ssize_t n = ::write(g_fds[1], &b, 1); // full pipe: one is enough
    errno = saved;
}

void install(int signo)
{
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(signo, &sa, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), m_onSignal(std::move(handler))
{
    if (g_fds[0] >= 0) return; // one per process
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_fds) != 0) {
        g_fds[0] = g_fds[1] = -1;
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_fds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    for (int s : kSignals) install(s);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier) return;
    m_notifier.reset();
    for (int s : kSignals) ::signal(s, SIG_DFL);
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

void TerminationSignals::reinstall()
{
    if (g_fds[1] < 0) return;
    for (int s : kSignals) {
        struct sigaction now {};
        ::sigaction(s, nullptr, &now);
        if ((now.sa_flags & SA_SIGINFO) || now.sa_handler != onSignal) install(s);
    }
}

void TerminationSignals::readPipe()
{
    // Whatever replaced the handlers since (an attach) is undone before anything else.
    reinstall();
    unsigned char buf[16];
    for (;;) {
        const ssize_t n = ::read(g_fds[0], buf, sizeof buf);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i)
            if (m_onSignal) m_onSignal(buf[i]);
    }
}
