// Backups cut short as they are in an office: the program ended by a signal or killed in the
// middle of one, a workstation that stops answering while it holds the freeze, two workstations
// on one server; and the rights the archive is given. The program runs for real (test_program)
// where it must be signalled or killed; its copy is made slow by waiting at each step of the
// progress bar, as the copy of a large database takes its time.
#include "data/SafeCopy.h"
#include "data/ZipWriter.h"
#include "tests/Fixture.h"
#include "tests/TestServer.h"
#include "tests/ZipReader.h"
#include "windows/U_Backup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

using ui::Prompt;

namespace {

constexpr int kVehicles = 300;
constexpr int kSlowMs = 200; // per step of the bar: the copy takes seconds
const QString kOk = QStringLiteral("Backup efetuado com sucesso");
const QString kErro = QStringLiteral("Erro ao efetuar o Backup para o DESTINO especificado!");

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList hiddenIn(const QString& folder)
{
    QStringList out;
    for (const QString& f : filesIn(folder))
        if (f.startsWith(u'.')) out << f;
    return out;
}

// The real program over a folder of its own, running a backup.
class Workstation {
public:
    Workstation(const QString& caminho, const QString& origem, const QString& destino)
    {
        Config(caminho).origem(origem).destino(destino).option("INICIARABERTO=T").writeTo(m_dir.path());
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~Workstation()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(10000);
        }
    }
    // A backup, each step of its bar waiting slowMs; a negative slowMs: only the program.
    void start(int slowMs)
    {
        m_out.clear();
        QStringList args{m_dir.path() + u'/'};
        if (slowMs >= 0) args << "backup" << QString::number(slowMs);
        m_p.start(QStringLiteral(QX_TEST_PROGRAM), args);
    }
    // Waits (a hang detector, not a measure) until the line is written or the program ends.
    bool waitFor(const QByteArray& line, int ms = 60000)
    {
        readUntil(m_p, m_out, line + '\n', ms);
        return m_out.contains(line + '\n');
    }
    bool waitForEnd(int ms = 60000)
    {
        const bool ended = m_p.waitForFinished(ms);
        m_out += m_p.readAllStandardOutput();
        return ended;
    }
    pid_t pid() const { return pid_t(m_p.processId()); }
    QProcess& process() { return m_p; }
    QByteArray out() const { return m_out; }
    QString archive() const
    {
        const qsizetype at = m_out.indexOf("archive: ");
        return at < 0 ? QString() : QString::fromLocal8Bit(m_out.mid(at + 9, m_out.indexOf('\n', at) - at - 9));
    }

private:
    QTemporaryDir m_dir;
    QProcess m_p;
    QByteArray m_out;
};

// The vehicles of the archive's one entry, unpacked beside it.
QString vehiclesIn(const QString& archive)
{
    const QString copy = archive + ".GDB";
    QString err;
    if (!zipw::extract(archive, "BD.GDB", copy, &err)) return "<" + err + ">";
    if (safecopy::fileState(copy) != safecopy::FileState::Normal) return "<not a normal database>";
    return readOnOtherConnection(copy, "select count(*) from CARROS");
}

// Seconds since the backup mark of another connection was last refreshed, by the server's clock.
int markAgeOn(const QString& database)
{
    return readOnOtherConnection(database, "select max(datediff(second from cast(substring(MON$VARIABLE_VALUE from 1 for "
                                           "24) as timestamp) to current_timestamp)) from MON$CONTEXT_VARIABLES where "
                                           "MON$VARIABLE_NAME = 'QX_BACKUP'")
        .toInt();
}

// The server's connections of a process, as another workstation sees them.
QString connectionsOf(const QString& database, pid_t pid)
{
    return readOnOtherConnection(database, QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$REMOTE_PID = %1").arg(pid));
}

} // namespace

class TestBackupFaults : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        ui::setEnding(false);
        ui::setInterrupted(false);
    }

    // A signal in the middle of a backup ends the program as closing its window does: the copy
    // abandoned, the freeze ended (header normal, no delta), nothing left in the destination.
    void signalMidBackup_data()
    {
        QTest::addColumn<int>("signo");
        QTest::addColumn<bool>("server");
        QTest::newRow("SIGTERM, embedded engine") << int(SIGTERM) << false;
        QTest::newRow("SIGINT, embedded engine") << int(SIGINT) << false;
        QTest::newRow("SIGHUP, embedded engine") << int(SIGHUP) << false;
        QTest::newRow("SIGTERM, through a server") << int(SIGTERM) << true;
    }
    void signalMidBackup()
    {
        QFETCH(int, signo);
        QFETCH(bool, server);
        TestDb db(kVehicles);
        std::unique_ptr<TestServer> srv;
        if (server) {
            srv = std::make_unique<TestServer>();
            QVERIFY2(srv->started(), qPrintable(srv->error()));
        }
        QTemporaryDir out;
        const QString dest = out.path() + "/copias/";
        Workstation a((srv ? srv->prefix() : QString()) + db.folder(), db.folder(), dest);
        a.start(kSlowMs);
        QVERIFY2(a.waitFor("ready"), a.out().constData());
        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Frozen); // in the middle of it

        QElapsedTimer t;
        t.start();
        QCOMPARE(::kill(a.pid(), signo), 0);
        QVERIFY2(a.waitForEnd(20000), "still running 20 s after the signal"); // a hang, not a measure
        qInfo("ended %lld ms after the signal", t.elapsed());
        QCOMPARE(a.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(a.process().exitCode(), 0);
        QVERIFY2(a.out().contains("archive: \n"), a.out().constData());
        QVERIFY2(!a.out().contains("box:"), a.out().constData()); // nobody left to answer one

        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Normal);
        QVERIFY(!QFile::exists(db.path() + ".delta"));
        QCOMPARE(filesIn(dest), QStringList()); // no archive, no staging file
        QCOMPARE(readOnOtherConnection((srv ? srv->prefix() : QString()) + db.path(), "select count(*) from CARROS"),
                 QString::number(kVehicles));
    }

    // Killed in the middle of a backup, the program leaves the file frozen, its delta and a staging
    // file: the next start ends the freeze, and a backup then succeeds with every vehicle and
    // leaves nothing else in the destination.
    void killedMidBackupThenStartedAgain()
    {
        TestDb db(kVehicles);
        QTemporaryDir out;
        const QString dest = out.path() + "/copias/";
        Workstation a(db.folder(), db.folder(), dest);
        a.start(kSlowMs);
        QVERIFY2(a.waitFor("ready"), a.out().constData());
        QCOMPARE(::kill(a.pid(), SIGKILL), 0);
        QVERIFY(a.waitForEnd(20000));
        // What a crash leaves (the fault this mends).
        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Frozen);
        QVERIFY(QFile::exists(db.path() + ".delta"));
        QCOMPARE(hiddenIn(dest).size(), 1);

        a.start(-1); // started again, no backup
        QVERIFY2(a.waitFor("ready"), a.out().constData());
        // Ended beside the start, on a connection of its own.
        QTRY_COMPARE(safecopy::fileState(db.path()), safecopy::FileState::Normal);
        QTRY_VERIFY(!QFile::exists(db.path() + ".delta"));
        QCOMPARE(::kill(a.pid(), SIGTERM), 0);
        QVERIFY(a.waitForEnd(20000));

        a.start(0);
        QVERIFY2(a.waitForEnd(), "the backup run did not end");
        QCOMPARE(a.process().exitCode(), 0);
        QVERIFY2(a.out().contains("box: " + kOk.toUtf8() + '\n'), a.out().constData());
        const QString archive = a.archive();
        QVERIFY2(!archive.isEmpty(), a.out().constData());
        QCOMPARE(filesIn(dest), QStringList{QFileInfo(archive).fileName()}); // the staging file is gone
        QCOMPARE(vehiclesIn(archive), QString::number(kVehicles));
        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Normal);
        QVERIFY(!QFile::exists(db.path() + ".delta"));
    }

    // Through a server: a second workstation, started while the first one's backup runs, respects
    // that backup (its start leaves the freeze, its own backup is refused with the reason); once
    // the first is killed, its backup ends the abandoned freeze, removes the staging file and
    // archives every vehicle.
    void killedMidBackupSecondWorkstation()
    {
        TestDb db(kVehicles);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        const QString name = server.prefix() + db.path();
        QTemporaryDir out;
        const QString dest = out.path() + "/copias/";
        Workstation a(server.prefix() + db.folder(), db.folder(), dest);
        a.start(kSlowMs);
        QVERIFY2(a.waitFor("ready"), a.out().constData());

        ProgramRun b(Config(server.prefix() + db.folder()).origem(db.folder()).destino(dest).options(allRegisters()));
        QVERIFY(b.dm().IBDatabase1.connected());
        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Frozen); // its start left the live freeze
        ScriptedPrompter script;
        script.thenWindow([&](QDialog* d) {
            auto* f = static_cast<TF_Backup*>(d);
            script.then(Prompt::Message);
            f->BitBtn1->click();
            QVERIFY(!f->running());
        });
        b.w().SpeedButton4->click();
        QCOMPARE(script.shown.size(), 2);
        QVERIFY2(script.shown[1].text.startsWith("O banco de dados está em backup por outra estação ("),
                 qPrintable(script.shown[1].text));
        QVERIFY2(script.shown[1].text.contains(QStringLiteral("processo %1").arg(a.pid())), qPrintable(script.shown[1].text));
        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Frozen);

        QCOMPARE(::kill(a.pid(), SIGKILL), 0);
        QVERIFY(a.waitForEnd(20000));
        QCOMPARE(hiddenIn(dest).size(), 1);
        // The server drops a killed client's connections as soon as its socket closes (bounded wait).
        QElapsedTimer t;
        t.start();
        while (connectionsOf(name, a.pid()) != u"0" && t.elapsed() < 20000) QThread::msleep(50);
        QCOMPARE(connectionsOf(name, a.pid()), QString("0"));

        script.thenWindow([&](QDialog* d) {
            auto* f = static_cast<TF_Backup*>(d);
            script.then(Prompt::Message);
            f->BitBtn1->click();
        });
        b.w().SpeedButton4->click();
        QCOMPARE(script.shown.size(), 4);
        QCOMPARE(script.shown[3].text, kOk);
        const QString archive = b.program().F_Backup->lastArchive();
        QCOMPARE(filesIn(dest), QStringList{QFileInfo(archive).fileName()});
        QCOMPARE(vehiclesIn(archive), QString::number(kVehicles));
        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Normal);
        QVERIFY(!QFile::exists(db.path() + ".delta"));
    }

    // A workstation that stops answering in the middle of its backup (switched off: the server
    // keeps its connection until the network notices) stops refreshing its mark. Once the mark
    // is stale, another backup cuts that connection off, ends the freeze and makes its copy;
    // the first one, when it runs again, finds its freeze gone and keeps no archive.
    void workstationGoneMidBackup()
    {
        TestDb db(kVehicles);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        QTemporaryDir out;
        const QString destA = out.path() + "/a/", destB = out.path() + "/b/";
        Workstation a(server.prefix() + db.folder(), db.folder(), destA);
        a.start(kSlowMs);
        QVERIFY2(a.waitFor("ready"), a.out().constData());
        QCOMPARE(::kill(a.pid(), SIGSTOP), 0);
        auto resume = qScopeGuard([&] { ::kill(a.pid(), SIGCONT); });

        constexpr int kStale = 2;
        safecopy::Request p;
        p.databaseFile = db.path();
        p.databaseName = server.prefix() + db.path();
        p.folder = destB;
        p.archiveName = [](int) { return QStringLiteral("b.zip"); };
        QDir().mkpath(destB);
        p.staleAfterSeconds = kStale;
        QVERIFY_THROWS_EXCEPTION(safecopy::Busy, safecopy::copy(p)); // its mark is fresh yet
        // Until the server's clock has its mark stale (a hang detector, not a measure).
        QElapsedTimer waited;
        waited.start();
        while (markAgeOn(p.databaseName) < kStale && waited.elapsed() < 20000) QThread::msleep(100);
        QCOMPARE(safecopy::copy(p), destB + "b.zip");
        QCOMPARE(vehiclesIn(destB + "b.zip"), QString::number(kVehicles));
        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Normal);

        ::kill(a.pid(), SIGCONT);
        QVERIFY2(a.waitForEnd(), "the first workstation did not end");
        QVERIFY2(a.out().contains("box: " + kErro.toUtf8() + '\n'), a.out().constData());
        QVERIFY2(a.out().contains("archive: \n"), a.out().constData());
        QCOMPARE(filesIn(destA), QStringList());
        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Normal);
        QVERIFY(!QFile::exists(db.path() + ".delta"));
    }

    // Workstations that log in as the database's owner rather than SYSDBA: the freeze's own
    // connection logs in as they do, sees another owner's connection's mark and respects it,
    // and ends a freeze a gone connection left. A user who is neither owner nor SYSDBA can
    // freeze nothing, and the file is left as it was.
    void ownerLoginThroughAServer()
    {
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        QTemporaryDir folder, out;
        const QString file = folder.path() + "/BD.GDB";
        const QString name = server.prefix() + file;
        const QStringList owner{"user_name=QXDONO", "password=dono123", "lc_ctype=ISO8859_1"};
        const QStringList stranger{"user_name=QXOUTRO", "password=outro123", "lc_ctype=ISO8859_1"};
        TestDb seed(0); // a database of SYSDBA's on the server, to manage the users through
        execOnOtherConnection(server.prefix() + seed.path(), "create user QXDONO password 'dono123'");
        execOnOtherConnection(server.prefix() + seed.path(), "create user QXOUTRO password 'outro123'");
        execOnOtherConnection(server.prefix() + seed.path(), "grant create database to user QXDONO");
        db::Database::create(name, owner, "ISO8859_1");

        safecopy::Request p;
        p.databaseFile = file;
        p.databaseName = name;
        p.connectParams = owner;
        p.folder = out.path() + u'/';
        int n = 0;
        p.archiveName = [&n](int) { return QStringLiteral("c%1.zip").arg(n); };
        {
            safecopy::Freeze live(file, {{name, owner}});
            QVERIFY_THROWS_EXCEPTION(safecopy::Busy, safecopy::copy(p));
            QCOMPARE(safecopy::fileState(file), safecopy::FileState::Frozen);
        }
        QCOMPARE(safecopy::fileState(file), safecopy::FileState::Normal);
        {
            db::Database gone;
            gone.databaseName = name;
            gone.params = owner;
            gone.connect();
            db::Transaction t(&gone);
            t.start();
            db::executeImmediate(&t, "alter database begin backup");
            t.commit();
            gone.close();
        }
        QCOMPARE(safecopy::fileState(file), safecopy::FileState::Frozen);
        n = 1;
        QCOMPARE(safecopy::copy(p), out.path() + "/c1.zip");
        QCOMPARE(safecopy::fileState(file), safecopy::FileState::Normal);

        p.connectParams = stranger;
        n = 2;
        QVERIFY_THROWS_EXCEPTION(db::Error, safecopy::copy(p));
        QCOMPARE(safecopy::fileState(file), safecopy::FileState::Normal);
        QCOMPARE(filesIn(out.path()), QStringList{"c1.zip"});
    }

    // The copy of a command-line tool, abandoned from outside (its signal handler sets the flag):
    // an error, the freeze ended, nothing in the destination.
    void abandonedThroughTheRequest()
    {
        TestDb db(kVehicles);
        QTemporaryDir out;
        std::atomic<bool> abandon{false};
        int calls = 0;
        safecopy::Request p;
        p.databaseFile = db.path();
        p.folder = out.path() + u'/';
        p.archiveName = [](int) { return QStringLiteral("x.zip"); };
        p.abandon = &abandon;
        p.progress = [&](qint64, qint64) {
            ++calls;
            abandon = true;
        };
        try {
            safecopy::copy(p);
            QFAIL("an abandoned copy passed");
        } catch (const db::Error& e) {
            QCOMPARE(e.text(), "O backup foi interrompido");
        }
        QCOMPARE(calls, 1);
        QCOMPARE(filesIn(out.path()), QStringList());
        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Normal);
        QVERIFY(!QFile::exists(db.path() + ".delta"));
    }

    // Staging files: the ones nobody holds any more are removed, this program's and the older
    // versions' (which also left libzip's own temporary file); one still being written, and
    // hidden files of anything else, stay.
    void abandonedStagingFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("removed");
        QTest::newRow("abandoned") << ".bd01022025-090503.zip.aB3dE9" << false << true;
        QTest::newRow("older version's libzip file") << ".bd01022025-090503.zip.aB3dE9.Xy12Zq" << false << true;
        QTest::newRow("being written") << ".bd01022025-090503.zip.aB3dE9" << true << false;
        QTest::newRow("another program's hidden file") << ".bd01022025-090503.zip" << false << false;
        QTest::newRow("a hidden archive") << ".copia.zip.old" << false << false;
        QTest::newRow("an archive") << "bd01022025-090503.zip" << false << false;
    }
    void abandonedStagingFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, held);
        QFETCH(bool, removed);
        QTemporaryDir out;
        const QString path = out.path() + u'/' + name;
        spit(path, "PK partial");
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        QVERIFY(fd >= 0);
        auto closeIt = qScopeGuard([fd] { ::close(fd); });
        if (held) {
            struct flock l {};
            l.l_type = F_WRLCK;
            l.l_whence = SEEK_SET;
            QCOMPARE(::fcntl(fd, F_OFD_SETLK, &l), 0);
        }
        QCOMPARE(zipw::removeAbandoned(out.path()), removed ? 1 : 0);
        QCOMPARE(QFile::exists(path), !removed);
    }

    // The archive gets the database file's rights without any for others, in the database file's
    // group; its entry carries no wider rights, so unpacking it (even with no umask) restores no
    // database others can read or write.
    void archiveIsPrivate_data()
    {
        QTest::addColumn<int>("databaseMode");
        QTest::addColumn<int>("archiveMode");
        QTest::newRow("0660, as the engine creates it") << 0660 << 0660;
        QTest::newRow("0640") << 0640 << 0640;
        QTest::newRow("0666: others' rights dropped") << 0666 << 0660;
        QTest::newRow("0604: others' rights dropped") << 0604 << 0600;
        QTest::newRow("0600") << 0600 << 0600;
    }
    void archiveIsPrivate()
    {
        QFETCH(int, databaseMode);
        QFETCH(int, archiveMode);
        TestDb db(3);
        QTemporaryDir out;
        const gid_t group = 4321; // not the writer's own group
        const QByteArray file = QFile::encodeName(db.path());
        QCOMPARE(::chmod(file.constData(), mode_t(databaseMode)), 0);
        if (::chown(file.constData(), uid_t(-1), group) != 0) QSKIP("cannot give the database file another group (not root)");
        safecopy::Request p;
        p.databaseFile = db.path();
        p.folder = out.path() + u'/';
        p.archiveName = [](int) { return QStringLiteral("x.zip"); };
        const QString archive = safecopy::copy(p);

        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(archive).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), archiveMode);
        QCOMPARE(st.st_gid, group);

        int err = 0;
        zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &err);
        QVERIFY(za);
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        QCOMPARE(zip_file_get_external_attributes(za, 0, 0, &opsys, &attributes), 0);
        zip_discard(za);
        QCOMPARE(int(opsys), int(ZIP_OPSYS_UNIX));
        QCOMPARE(int((attributes >> 16) & 07777), archiveMode);
        QVERIFY(S_ISREG(attributes >> 16));

        QProcess unzip;
        unzip.start("sh", {"-c", "umask 000 && unzip -q \"$0\" -d \"$1\"", archive, out.path() + "/u"});
        QVERIFY(unzip.waitForFinished(20000));
        QCOMPARE(unzip.exitCode(), 0);
        QCOMPARE(::stat(QFile::encodeName(out.path() + "/u/BD.GDB").constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), archiveMode);
    }

    // Where the archive cannot go to the database file's group (an ordinary user who is not in
    // it), the group's rights are dropped too: they would go to another group.
    void archiveOfAGroupTheWriterIsNotIn()
    {
        if (::geteuid() != 0) QSKIP("needs root to become another user");
        TestDb db(3);
        QTemporaryDir out;
        const QByteArray file = QFile::encodeName(db.path());
        QCOMPARE(::chmod(file.constData(), 0660), 0);
        QCOMPARE(::chown(file.constData(), uid_t(-1), 4321), 0);
        QCOMPARE(::chmod(QFile::encodeName(out.path()).constData(), 0777), 0);
        // A child that drops to an ordinary user writes the archive through the zip writer alone
        // (the engine would not open a root's database for it).
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--write-as", "65534", db.path(), out.path() + "/x.zip"});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAllStandardError().constData());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(out.path() + "/x.zip").constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
    }
};

// "--write-as UID FILE ARCHIVE": the archive of FILE written by the zip writer as user UID, with
// the file's mode and group, as safecopy gives them.
static int writeAs(int argc, char** argv)
{
    if (argc != 5) return 2;
    const QString file = QString::fromLocal8Bit(argv[3]), archive = QString::fromLocal8Bit(argv[4]);
    struct stat st {};
    if (::stat(argv[3], &st) != 0) return 3;
    const QByteArray bytes = slurp(file);
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(uid_t(std::atoi(argv[2]))) != 0) return 4;
    zipw::Entry e;
    e.name = QStringLiteral("BD.GDB");
    e.size = bytes.size();
    e.mode = unsigned(st.st_mode) & 0770;
    e.group = int(st.st_gid);
    qint64 at = 0;
    e.read = [&](char* buf, qint64 max) {
        const qint64 n = std::min(max, qint64(bytes.size()) - at);
        std::memcpy(buf, bytes.constData() + at, size_t(n));
        at += n;
        return n;
    };
    QString error;
    const QFileInfo target(archive);
    if (zipw::writeNew(target.absolutePath() + u'/', [&](int) { return target.fileName(); }, e, 1, &error).isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--write-as") == 0) return writeAs(argc, argv);
    QApplication app(argc, argv);
    TestBackupFaults t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_backup_faults.moc"
