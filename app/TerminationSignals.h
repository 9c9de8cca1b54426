#pragma once
// Ending the program on SIGTERM, SIGINT and SIGHUP as closing its main window does.
//
// The engine's client library takes SIGINT and SIGTERM for itself at the first attach:
// its handler shuts every connection down ("connection shutdown") and leaves the process
// running, so the end-of-run commit would be lost and every later save would fail. The
// program therefore keeps these signals for itself: the handler only writes the signal's
// number into a pipe, and the event loop, reading it, asks for the orderly end.
#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // onSignal runs on the user-interface thread, once per signal received.
    explicit TerminationSignals(std::function<void(int signo)> onSignal, QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

    // Puts the program's handlers back where something (the client library at an attach)
    // has replaced them. Cheap; call it after every connection.
    static void reinstall();
    bool valid() const { return m_notifier != nullptr; }

private:
    void readPipe();
    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
