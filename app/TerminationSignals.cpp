#include "app/TerminationSignals.h"
#include "data/ServerCall.h"

#include <QMetaObject>

#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <unistd.h>

namespace {

sigset_t endingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

// A program started from this one (the web address's browser) gets the signals as usual.
extern "C" void unblockInChild()
{
    const sigset_t set = endingSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace

void TerminationSignals::blockInThisThread()
{
    static bool once = false;
    const sigset_t set = endingSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (!once) ::pthread_atfork(nullptr, nullptr, unblockInChild);
    once = true;
}

TerminationSignals::TerminationSignals(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), m_onSignal(std::move(handler))
{
    blockInThisThread(); // where start-up did not: the thread below must not miss what it waits for
    m_thread = std::thread([this] { receive(); });
}

TerminationSignals::~TerminationSignals()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_done.notify_all();
    // Wakes the thread where it still waits for a signal; where it does not, the signal stays
    // pending, blocked, and is never acted on.
    ::pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

void TerminationSignals::receive()
{
    const sigset_t set = endingSignals();
    int signo = 0;
    if (::sigwait(&set, &signo) != 0) return;
    {
        const std::lock_guard lock(m_mutex);
        if (m_stop) return;
    }
    db::calls::stopAll(); // a server call holding the window's thread is cancelled
    QMetaObject::invokeMethod(this, [this, signo] { m_onSignal(signo); }, Qt::QueuedConnection);
    std::unique_lock lock(m_mutex);
    if (m_done.wait_for(lock, kDeadline, [this] { return m_stop; })) return;
    endNow(signo);
}

void TerminationSignals::endNow(int signo)
{
    static const char line[] = "corvanta QX: o programa não terminou a tempo depois do sinal; encerrado sem gravar mais nada\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line, sizeof line - 1);
    // Ended by the signal itself, as if the program had never held it.
    ::signal(signo, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signo);
    ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    ::raise(signo);
    ::_exit(128 + signo);
}
