#pragma once
// Every call to a server has a bound. The client library waits for a server's answer with no
// time limit of its own: a server stopped, or packets dropped without a reset, would hold the
// window's thread for good. A watchdog thread cancels, through the engine's own cancellation,
// a call that has not returned after the limit: first asking the server to stop it, then,
// when the server does not answer that either, closing the connection under the call, which
// then fails and takes the lost-connection path. The embedded engine is not bounded: it has
// no network to wait for.
#include <QString>

#include <firebird/Interface.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace db::calls {

using Clock = std::chrono::steady_clock;

// How long a call may wait for its server before it is cancelled. Default: 30 seconds.
void setLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds limit();
constexpr std::chrono::seconds kDefaultLimit{30};
// How long the server is given to stop a call it was asked to cancel before the connection
// is closed under it.
constexpr std::chrono::milliseconds kAbortAfter{1500};

// The program is ending (a signal): a call in progress gets a short grace to end by itself and
// is then cancelled, and so is every call made from now on that takes as long.
void stopAll();
bool stopping();
constexpr std::chrono::milliseconds kGraceWhenStopping{1000};

// One connection's call in progress, watched by the watchdog. Owned by the connection.
class Slot {
public:
    Slot();
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // A call on att begins; only one at a time per connection.
    void begin(Firebird::IAttachment* att);
    // The call returned; true when it was cancelled by the watchdog or by cancelNow().
    bool end();
    // Cancels the call in progress now, as the limit would (from any thread). False when no
    // call is in progress.
    bool cancelNow();
    // Since when the call in progress has waited; zero when none.
    Clock::duration waited() const;

private:
    friend void watchOnce();
    enum class State { Idle, Running, Raised, Aborted };
    // What the watchdog must do with this slot now, with the attachment held for it.
    struct Action {
        Firebird::IAttachment* att = nullptr;
        int kind = 0;
    };
    Action due(Clock::time_point now);
    Action cancelLocked(Clock::time_point now);

    mutable std::mutex m_mutex;
    Firebird::IAttachment* m_att = nullptr;
    Clock::time_point m_started{};
    Clock::time_point m_raisedAt{};
    State m_state = State::Idle;
    bool m_cancelled = false; // since begin()
};

// One pass of the watchdog over every slot (the watchdog thread runs it a few times a second).
void watchOnce();

// "host, porta N" of a server's database name ("host/port:path", "host:path", "inet://host:port/path").
QString serverOf(const QString& databaseName);

// What the window's thread shows while a call to the server is late. data/ has no widgets: the
// program hands its connection an object that shows it (toolkit's ServerWaitNotice).
class WaitNotice {
public:
    virtual ~WaitNotice() = default;
    // Called on the waiting thread kNoticeAfter into a call. Returns once finished() is true,
    // or earlier; stopWaiting() cancels the call at once, as the limit would.
    virtual void wait(const QString& server, int limitSeconds, const std::function<bool()>& finished,
                      const std::function<void()>& stopWaiting) = 0;
};
constexpr std::chrono::milliseconds kNoticeAfter{3000};

// The window's thread waiting for done() (checked with lock's mutex held, told through changed)
// as for a call of its own: plainly for kNoticeAfter, then in the notice (when there is one),
// whose Parar de esperar runs stop; returns once done() holds. The lock is held on return.
void waitNoticing(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const std::function<bool()>& done,
                  WaitNotice* notice, const QString& server, const std::function<void()>& stop);

// A new connection to a server, made on a thread of its own while the window's thread waits as
// for any call: plainly for kNoticeAfter, then in the notice. No attachment exists yet for the
// watchdog to cancel, so stopping the wait (or the program ending by a signal) leaves the attempt
// behind: the client library's connect timeout ends it, and a connection it makes all the same
// is let go at once. Returns nullptr when the wait was stopped; rethrows what attach threw.
Firebird::IAttachment* attachWaiting(std::function<Firebird::IAttachment*()> attach, WaitNotice* notice,
                                     const QString& server);

// A connection's thread for its calls to the server. The window's thread hands each call over
// and waits: plainly for the first seconds, then in the notice, whose event loop keeps the
// window painted while the client library waits on this thread.
class CallThread {
public:
    CallThread();
    ~CallThread();
    CallThread(const CallThread&) = delete;
    CallThread& operator=(const CallThread&) = delete;

    // Runs job on this thread and returns once it has run, rethrowing what it threw. A call
    // made while another is in progress (from the notice's event loop) waits its turn: the
    // client library serves one call per connection at a time.
    void run(const std::function<void()>& job, WaitNotice* notice, const QString& server, Slot& slot);

private:
    struct Job {
        const std::function<void()>* work = nullptr;
        bool handed = false; // to the thread, once it was free
        bool done = false;
        std::exception_ptr error;
    };
    void loop();
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Job* m_pending = nullptr;
    bool m_busy = false;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace db::calls
