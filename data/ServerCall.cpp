#include "data/ServerCall.h"
#include "data/Engine.h"

#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

namespace db::calls {

namespace {

std::atomic<qint64> g_limitMs{std::chrono::duration_cast<std::chrono::milliseconds>(kDefaultLimit).count()};
std::atomic<qint64> g_stoppedAt{0}; // steady-clock ticks of stopAll(); 0 while running

// Never destroyed: the watchdog thread may still look at it while the process ends.
struct Registry {
    std::mutex mutex;
    std::vector<Slot*> watched;
};
Registry& registry()
{
    static auto* r = new Registry;
    return *r;
}

constexpr std::chrono::milliseconds kTick{100};

void startWatchdog()
{
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            for (;;) {
                std::this_thread::sleep_for(kTick);
                watchOnce();
            }
        }).detach();
    });
}

void cancel(Firebird::IAttachment* att, int kind)
{
    Firebird::IStatus* raw = master()->getStatus();
    Firebird::CheckStatusWrapper st(raw);
    att->cancelOperation(&st, kind); // refused only when there is nothing left to cancel
    raw->dispose();
    att->release();
}

} // namespace

void setLimit(std::chrono::milliseconds limit) { g_limitMs = std::max<qint64>(limit.count(), 1); }
std::chrono::milliseconds limit() { return std::chrono::milliseconds(g_limitMs.load()); }

void stopAll()
{
    qint64 expected = 0;
    g_stoppedAt.compare_exchange_strong(expected, Clock::now().time_since_epoch().count());
}

bool stopping() { return g_stoppedAt.load() != 0; }

Slot::Slot()
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    r.watched.push_back(this);
}

Slot::~Slot()
{
    Registry& r = registry();
    const std::lock_guard lock(r.mutex);
    std::erase(r.watched, this);
}

void Slot::begin(Firebird::IAttachment* att)
{
    startWatchdog();
    const std::lock_guard lock(m_mutex);
    m_att = att;
    m_started = Clock::now();
    m_state = State::Running;
    m_cancelled = false;
}

bool Slot::end()
{
    const std::lock_guard lock(m_mutex);
    m_att = nullptr;
    m_state = State::Idle;
    return m_cancelled;
}

Clock::duration Slot::waited() const
{
    const std::lock_guard lock(m_mutex);
    return m_state == State::Idle ? Clock::duration::zero() : Clock::now() - m_started;
}

Slot::Action Slot::cancelLocked(Clock::time_point now)
{
    if (m_state != State::Running || !m_att) return {};
    m_state = State::Raised;
    m_raisedAt = now;
    m_cancelled = true;
    m_att->addRef(); // the call may return and its connection go while the cancel is on its way
    return {m_att, fb_cancel_raise};
}

bool Slot::cancelNow()
{
    Action a;
    {
        const std::lock_guard lock(m_mutex);
        a = cancelLocked(Clock::now());
    }
    if (!a.att) return false;
    cancel(a.att, a.kind);
    return true;
}

Slot::Action Slot::due(Clock::time_point now)
{
    const std::lock_guard lock(m_mutex);
    if (!m_att) return {};
    if (m_state == State::Running) {
        Clock::time_point deadline = m_started + limit();
        if (const qint64 stopped = g_stoppedAt.load())
            deadline = std::min(deadline, std::max(m_started, Clock::time_point(Clock::duration(stopped))) +
                                              kGraceWhenStopping);
        return now >= deadline ? cancelLocked(now) : Action{};
    }
    if (m_state == State::Raised && now - m_raisedAt >= kAbortAfter) {
        // The server did not stop the call (it is not answering at all): the connection is
        // closed under it, and the call returns with the connection lost.
        m_state = State::Aborted;
        m_att->addRef();
        return {m_att, fb_cancel_abort};
    }
    return {};
}

void watchOnce()
{
    std::vector<Slot::Action> actions;
    {
        Registry& r = registry();
        const std::lock_guard lock(r.mutex);
        const Clock::time_point now = Clock::now();
        for (Slot* s : r.watched)
            if (const Slot::Action a = s->due(now); a.att) actions.push_back(a);
    }
    for (const Slot::Action& a : actions) cancel(a.att, a.kind);
}

QString serverOf(const QString& databaseName)
{
    const QString n = databaseName.trimmed();
    static const QRegularExpression inet(QStringLiteral("^inet[46]?://([^/:]+)(?::(\\d+))?/"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression classic(QStringLiteral("^([^/:]+)(?:/(\\d+))?:"));
    QRegularExpressionMatch m = inet.match(n);
    if (!m.hasMatch()) m = classic.match(n);
    if (!m.hasMatch()) return n;
    const QString port = m.captured(2).isEmpty() ? QStringLiteral("3050") : m.captured(2);
    return QStringLiteral("%1, porta %2").arg(m.captured(1), port);
}

CallThread::CallThread() : m_thread([this] { loop(); }) {}

CallThread::~CallThread()
{
    {
        const std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void CallThread::loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_quit || m_pending; });
        if (!m_pending) return;
        Job* job = std::exchange(m_pending, nullptr);
        lock.unlock();
        try {
            (*job->work)();
        } catch (...) {
            job->error = std::current_exception();
        }
        lock.lock();
        job->done = true;
        m_busy = false; // free for a call waiting its turn, before its caller has woken
        m_changed.notify_all();
    }
}

void waitNoticing(std::unique_lock<std::mutex>& lock, std::condition_variable& changed, const std::function<bool()>& done,
                  WaitNotice* notice, const QString& server, const std::function<void()>& stop)
{
    if (!changed.wait_for(lock, kNoticeAfter, done) && notice) {
        std::mutex* mutex = lock.mutex();
        lock.unlock();
        const int seconds = int(std::chrono::ceil<std::chrono::seconds>(limit()).count());
        notice->wait(
            server, seconds,
            [mutex, &done] {
                const std::lock_guard l(*mutex);
                return done();
            },
            stop);
        lock.lock();
    }
    changed.wait(lock, done);
}

void CallThread::run(const std::function<void()>& work, WaitNotice* notice, const QString& server, Slot& slot)
{
    Job job;
    job.work = &work;
    std::unique_lock lock(m_mutex);
    // Handed over once the thread is free. Until then another thread's call (a dataset's count)
    // holds the connection: to the user that wait is as long as a call of its own, and the same
    // notice tells of it (Parar de esperar cancels the call in progress, whichever it is).
    const auto ran = [this, &job] {
        if (!job.handed && !m_busy) {
            job.handed = true;
            m_busy = true;
            m_pending = &job;
            m_changed.notify_all();
        }
        return job.done;
    };
    waitNoticing(lock, m_changed, ran, notice, server, [&slot] { slot.cancelNow(); });
    lock.unlock();
    if (job.error) std::rethrow_exception(job.error);
}

namespace {
// One new connection's attempt, shared by the waiting thread and the one that makes it.
struct Attempt {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false;
    Firebird::IAttachment* att = nullptr;
    std::exception_ptr error;
};
} // namespace

Firebird::IAttachment* attachWaiting(std::function<Firebird::IAttachment*()> attach, WaitNotice* notice,
                                     const QString& server)
{
    auto a = std::make_shared<Attempt>();
    std::thread([a, attach = std::move(attach)] {
        Firebird::IAttachment* att = nullptr;
        std::exception_ptr error;
        try {
            att = attach();
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(a->mutex);
        if (a->abandoned && att) {
            // Nobody waits for it any more: a connection made late is let go.
            Firebird::IStatus* raw = master()->getStatus();
            Firebird::CheckStatusWrapper st(raw);
            att->detach(&st);
            if (st.getState() & Firebird::IStatus::STATE_ERRORS) att->release();
            raw->dispose();
            att = nullptr;
        }
        a->att = att;
        a->error = error;
        a->done = true;
        a->changed.notify_all();
    }).detach(); // bounded by the connect timeout; may outlive the wait when it is stopped
    std::unique_lock lock(a->mutex);
    bool stopped = false;
    waitNoticing(lock, a->changed, [&a, &stopped] { return a->done || stopped || stopping(); }, notice, server,
                 [&stopped] { stopped = true; });
    if (!a->done) { // the wait was stopped, or the program is ending
        a->abandoned = true;
        return nullptr;
    }
    if (a->error) std::rethrow_exception(a->error);
    return a->att;
}

} // namespace db::calls
