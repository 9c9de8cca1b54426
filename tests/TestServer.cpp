#include "tests/TestServer.h"

#include "data/Engine.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString kLib = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");

bool isql(const QProcessEnvironment& env, const QStringList& args, const QByteArray& input, QString* error)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("isql-fb"), args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    const QByteArray err = p.readAllStandardError();
    if (p.exitCode() != 0 || !err.trimmed().isEmpty()) {
        *error = QString::fromLocal8Bit(err + p.readAllStandardOutput());
        return false;
    }
    return true;
}
// A loopback port the system says is free at this moment (bound to port 0 and read back). Other
// servers run on this machine: one may take it before ours does, so the caller tries again.
int freePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}
} // namespace

bool TestServer::writeConf()
{
    m_port = freePort();
    QFile conf(m_root.path() + "/firebird.conf");
    if (m_port == 0 || !conf.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("no free loopback port, or no firebird.conf");
        return false;
    }
    conf.write(QStringLiteral("RemoteServicePort = %1\nRemoteBindAddress = 127.0.0.1\nSecurityDatabase = %2/security3.fdb\n"
                              "AuthServer = Srp\nUserManager = Srp\n")
                   .arg(m_port)
                   .arg(m_root.path())
                   .toUtf8());
    return true;
}

void TestServer::makeHome()
{
    const QString r = m_root.path();
    QDir().mkpath(r + "/lock");
    QDir().mkpath(r + "/intl");
    QFile::link(kLib + "/plugins", r + "/plugins");
    // The character sets are found only from a real copy of their module under the root.
    QFile::copy(kLib + "/intl/libfbintl.so", r + "/intl/libfbintl.so");
    QFile::copy(QStringLiteral("/etc/firebird/3.0/fbintl.conf"), r + "/intl/fbintl.conf");
    QFile::copy(kLib + "/firebird.msg", r + "/firebird.msg");
    QFile::copy(QStringLiteral("/etc/firebird/3.0/plugins.conf"), r + "/plugins.conf");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD", r);
    env.insert("FIREBIRD_LOCK", r + "/lock");
    m_server.setProcessEnvironment(env);
    m_server.setProcessChannelMode(QProcess::MergedChannels);
}

TestServer::TestServer(const QString& firebirdConf, int port) : m_port(port)
{
    makeHome();
    if (!QFile::copy(firebirdConf, m_root.path() + "/firebird.conf")) {
        m_error = "cannot read " + firebirdConf;
        return;
    }
    start();
}

TestServer::TestServer()
{
    makeHome();
    const QString r = m_root.path();
    // The security database is named by firebird.conf: isql below must find it there.
    if (!writeConf()) return;
    const QProcessEnvironment env = m_server.processEnvironment();
    const QString sec = r + "/security3.fdb";
    QFile script(QStringLiteral("/usr/share/firebird/3.0/security.sql"));
    if (!script.open(QIODevice::ReadOnly)) {
        m_error = "no security.sql: is firebird3.0-server installed?";
        return;
    }
    if (!isql(env, {"-q"}, "create database '" + sec.toUtf8() + "';\n", &m_error)) return;
    if (!isql(env, {"-q", sec}, script.readAll(), &m_error)) return;
    if (!isql(env, {"-q", "-user", "SYSDBA", sec}, "create user SYSDBA password 'plumbagot' using plugin Srp;\ncommit;\n", &m_error))
        return;
    // A port another server takes between our look and our server's bind: the next one.
    for (int attempt = 0; attempt < 5 && !m_started; ++attempt) {
        if (attempt > 0 && !writeConf()) return;
        if (!start() && m_server.state() != QProcess::NotRunning) kill();
    }
}

bool TestServer::start()
{
    m_server.start(QStringLiteral("/usr/sbin/firebird"), {});
    if (!m_server.waitForStarted(10000)) {
        m_error = m_server.errorString();
        return m_started = false;
    }
    // Up once it answers: a login to a missing file is refused by the server itself. A server
    // that ended meanwhile did not get its port; an answer is ours only while ours runs.
    for (int i = 0; i < 100 && m_server.state() != QProcess::NotRunning; ++i) {
        db::Database d;
        d.databaseName = prefix() + m_root.path() + "/none.fdb";
        d.params = {"user_name=SYSDBA", "password=plumbagot"};
        try {
            d.connect();
        } catch (const db::Error& e) {
            // Only the engine's own words: the file's path may hold "connect" too.
            if (!e.text().contains("Unable to complete network request") && !e.text().contains("Failed to establish"))
                return m_started = m_server.state() != QProcess::NotRunning;
            m_error = e.text();
        }
        m_server.waitForFinished(100); // a poll: back at once if it ends
    }
    if (m_server.state() == QProcess::NotRunning)
        m_error = QStringLiteral("the server ended: ") + QString::fromLocal8Bit(m_server.readAll());
    return m_started = false;
}

void TestServer::kill()
{
    m_server.kill();
    m_server.waitForFinished(10000);
    m_started = false;
}

void TestServer::pause()
{
    if (m_server.processId() > 0) ::kill(pid_t(m_server.processId()), SIGSTOP);
}

void TestServer::resume()
{
    if (m_server.processId() > 0) ::kill(pid_t(m_server.processId()), SIGCONT);
}

TestServer::~TestServer()
{
    resume(); // a stopped server would not end
    if (m_server.state() != QProcess::NotRunning) kill();
}
