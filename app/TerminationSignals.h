#pragma once
// Ending the program on SIGTERM, SIGINT and SIGHUP as closing its main window does, whatever
// the window's thread is waiting for.
//
// The three signals are blocked in every thread (blockInThisThread() runs first thing, before
// any other thread exists, and the threads made later inherit the mask) and received by one
// thread of their own with sigwait. The engine's client library installs handlers for SIGINT
// and SIGTERM at its first attach (they would shut every connection down and leave the process
// running); with the signals blocked everywhere those handlers never run, whatever it installs.
//
// On a signal that thread asks the window's thread for the orderly end (a queued call to its
// event loop: every box closes as its Esc would, then the main window as the user's closing),
// has any server call in progress cancelled after a short grace (db::calls::stopAll), so that a
// window's thread held by a server that does not answer returns, and ends the process itself,
// committing nothing more, if the orderly end has not come within kDeadline: a server's
// unfinished transaction is rolled back by the server when the connection goes.
#include <QObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kDeadline{5};

    // Blocks the three signals in the calling thread, and arranges for a child process to start
    // with them unblocked. Call it before any other thread exists.
    static void blockInThisThread();

    // onSignal runs on the thread that owns this object (the user-interface thread), once per
    // signal received. The deadline runs until this object goes: keep it until the program's
    // end is done (the data module closed).
    explicit TerminationSignals(std::function<void(int signo)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    void receive();
    [[noreturn]] static void endNow(int signo);
    std::function<void(int)> m_onSignal;
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::thread m_thread;
};
