// The office server as scripts/server sets it up, made in a folder of the test's own (--raiz) and
// served by a Firebird server of the test's own on those files: the workstation's lines, the
// refused logins, the nightly backup, a second run that changes nothing.
#include "tests/BackupArchives.h"
#include "tests/Fixture.h"
#include "tests/TestServer.h"
#include "tests/ZipReader.h"
#include "windows/U_Rede.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using ui::Prompt;

namespace {

const QString kLib = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");

using Run = CommandRun;

Run run(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
        const QByteArray& input = {})
{
    CommandOptions o;
    o.env = env;
    o.input = input;
    return runCommand(program, args, o);
}

Run server(const QStringList& args)
{
    return run(QStringLiteral(QX_SOURCE_DIR "/scripts/server"), args + QStringList{"--ferramentas", QX_TOOLS_DIR});
}

// The lines printed for the workstations: KEY=VALUE after "[REDE]", up to the blank line.
QMap<QString, QString> workstationLines(const QString& out)
{
    QMap<QString, QString> m;
    const QStringList lines = out.split(u'\n');
    const qsizetype at = lines.indexOf(QStringLiteral("[REDE]"));
    for (qsizetype i = at + 1; at >= 0 && i < lines.size() && !lines[i].trimmed().isEmpty(); ++i)
        m.insert(lines[i].section(u'=', 0, 0), lines[i].section(u'=', 1));
    return m;
}

// Every file under a folder: mode, owner, size, time of change and content, for comparing runs.
QStringList snapshot(const QString& root, const QStringList& skip)
{
    QStringList out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        ::lstat(QFile::encodeName(path).constData(), &st);
        QString line = QStringLiteral("%1 %2:%3 %4").arg(path).arg(st.st_mode, 0, 8).arg(st.st_uid).arg(st.st_gid);
        line += QStringLiteral(" inode %1").arg(st.st_ino);
        if (!S_ISDIR(st.st_mode) && !skip.contains(QFileInfo(path).fileName()))
            line += QStringLiteral(" %1 %2 %3")
                        .arg(st.st_size)
                        .arg(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec)
                        .arg(QString::fromLatin1(QCryptographicHash::hash(slurp(path), QCryptographicHash::Sha1).toHex()));
        out << line;
    }
    out.sort();
    return out;
}

// A client of its own, with its own firebird.conf (the client library reads it from FIREBIRD).
QProcessEnvironment clientWith(const QTemporaryDir& home, const QByteArray& conf)
{
    QFile::link(kLib + "/plugins", home.path() + "/plugins");
    QFile::copy(kLib + "/firebird.msg", home.path() + "/firebird.msg");
    spit(home.path() + "/firebird.conf", conf);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD", home.path());
    return env;
}

// A security database as an office's server had it before: SYSDBA with the program's password.
bool oldSecurityDatabase(const QString& file, QString* error)
{
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/intl");
    QDir().mkpath(home.path() + "/lock");
    QDir().mkpath(QFileInfo(file).path());
    QFile::link(kLib + "/plugins", home.path() + "/plugins");
    QFile::copy(kLib + "/intl/libfbintl.so", home.path() + "/intl/libfbintl.so");
    QFile::copy(kLib + "/firebird.msg", home.path() + "/firebird.msg");
    // CREATE USER goes to the security database of the configuration, not to the one attached.
    spit(home.path() + "/firebird.conf", "SecurityDatabase = " + file.toUtf8() + "\nUserManager = Srp\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD", home.path());
    env.insert("FIREBIRD_LOCK", home.path() + "/lock");
    const QByteArray steps[] = {"create database '" + file.toUtf8() + "';\n", slurp("/usr/share/firebird/3.0/security.sql"),
                                "create or alter user SYSDBA password 'plumbagot' using plugin Srp;\ncommit;\n"};
    const QStringList args[] = {{"-q"}, {"-q", "-user", "SYSDBA", file}, {"-q", "-user", "SYSDBA", file}};
    for (int i = 0; i < 3; ++i) {
        const Run r = run("isql-fb", args[i], env, steps[i]);
        if (r.code != 0 || !r.err.trimmed().isEmpty()) {
            *error = r.err;
            return false;
        }
    }
    return true;
}

QString fileMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return QStringLiteral("absent");
    return QString::number(st.st_mode & 07777, 8);
}

} // namespace

class TestOfficeServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_rootPath;
    std::unique_ptr<TestDb> m_source; // the database taken in
    int m_port = 40000 + int(getpid() % 20000);
    QString m_output;
    QMap<QString, QString> m_lines;
    std::unique_ptr<TestServer> m_server;

    QString database() const { return m_lines.value("CAMINHO") + "BD.GDB"; }
    QStringList officeLogin() const
    {
        Credentials c{m_lines.value("USUARIO"), m_lines.value("SENHA")};
        return schema::connectParams(c);
    }
    QStringList standardArgs() const
    {
        return {"--raiz", m_rootPath, "--endereco", "127.0.0.1", "--porta", QString::number(m_port), "--dias", "7"};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_root.isValid());
        m_rootPath = m_root.path();
        m_source = std::make_unique<TestDb>(25);
        QString error;
        QVERIFY2(oldSecurityDatabase(m_rootPath + "/var/lib/firebird/3.0/system/security3.fdb", &error), qPrintable(error));
        const Run r = server(standardArgs() + QStringList{"--importar", m_source->path()});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        m_output = r.out;
        m_lines = workstationLines(r.out);
        QCOMPARE(m_lines.keys(), (QStringList{"CAMINHO", "SENHA", "USUARIO"}));
        QCOMPARE(m_lines.value("CAMINHO"), QStringLiteral("127.0.0.1/%1:%2/var/lib/corvanta-qx/bd/").arg(m_port).arg(m_rootPath));
        QCOMPARE(m_lines.value("USUARIO"), QString("CORVANTA"));
        QVERIFY(m_lines.value("SENHA").size() >= 16);
        // Who may read what: the password and the office's data are not for everyone.
        QCOMPARE(fileMode(m_rootPath + "/etc/corvanta-qx/servidor.ini"), QString("640"));
        QCOMPARE(fileMode(m_rootPath + "/etc/firebird/3.0/SYSDBA.password"), QString("600"));
        QCOMPARE(fileMode(m_rootPath + "/var/lib/corvanta-qx/bd/BD.GDB"), QString("660"));
        QCOMPARE(fileMode(m_rootPath + "/var/lib/corvanta-qx/bd"), QString("770"));

        m_server = std::make_unique<TestServer>(m_rootPath + "/etc/firebird/3.0/firebird.conf", m_port);
        QVERIFY2(m_server->started(), qPrintable(m_server->error()));
    }

    void init() { ui::setEnding(false); }

    void workstationWithThePrintedLinesWorksAsTheOfficeUser()
    {
        ScriptedPrompter script;
        ProgramRun run(Config(m_lines.value("CAMINHO"))
                           .rede("USUARIO", m_lines.value("USUARIO"))
                           .rede("SENHA", m_lines.value("SENHA"))
                           .options(allRegisters("F")));
        TDM& dm = run.dm();
        QVERIFY(dm.IBDatabase1.connected());
        dm.IB_CARROS.fetchAll();
        QCOMPARE(dm.IB_CARROS.recordCount(), 25);

        // A new vehicle saved from the form, seen through another workstation's login.
        run.w().BitBtn1->click();
        dm.IB_CARROSNOME->setAsString("CLIENTE DO SERVIDOR");
        run.w().BitBtn5->click();
        QVERIFY(script.shown.isEmpty());
        QCOMPARE(readOrFailure(database(), "select count(*) from CARROS where NOME = 'CLIENTE DO SERVIDOR'", officeLogin()),
                 QString("1"));
        QCOMPARE(readOrFailure(database(), "select current_user from rdb$database", officeLogin()), QString("CORVANTA"));
        // The password reaches no window.
        for (QLineEdit* e : run.w().findChildren<QLineEdit*>()) QVERIFY(!e->text().contains(m_lines.value("SENHA")));
    }

    void sysdbaHasItsOwnPassword()
    {
        // The password written for the administrator is the one the server takes.
        const QString file = slurp(m_rootPath + "/etc/firebird/3.0/SYSDBA.password");
        const QRegularExpressionMatch m = QRegularExpression("\nISC_PASSWORD=\"([A-Za-z0-9]+)\"").match(file);
        QVERIFY2(m.hasMatch(), qPrintable(file));
        QVERIFY(m.captured(1) != u"plumbagot" && m.captured(1) != m_lines.value("SENHA"));
        QCOMPARE(readOrFailure(database(), "select current_user from rdb$database",
                               schema::connectParams(Credentials{"SYSDBA", m.captured(1)})),
                 QString("SYSDBA"));
    }

    void builtInSysdbaPasswordIsRefused_data()
    {
        QTest::addColumn<QStringList>("params");
        QTest::newRow("SYSDBA with the program's password") << schema::connectParams();
        QTest::newRow("the office user with a wrong password")
            << schema::connectParams(Credentials{"CORVANTA", "plumbagot"});
    }
    void builtInSysdbaPasswordIsRefused()
    {
        QFETCH(QStringList, params);
        db::Database d;
        d.databaseName = database();
        d.params = params;
        try {
            d.connect();
            QFAIL("logged in");
        } catch (const db::Error& e) {
            QVERIFY2(e.text().contains("user name and password are not defined"), e.what());
        }
        // And the program without credentials (as before) does not get in: the location window.
        if (params == schema::connectParams()) {
            ScriptedPrompter script;
            script.thenWindow([](QDialog* d) { static_cast<TF_Rede*>(d)->BitBtn2->click(); }); // Fechar
            ProgramRun run(Config(m_lines.value("CAMINHO")).options({"INICIARABERTO=T"}));
            QVERIFY(!run.dm().IBDatabase1.connected());
            QCOMPARE(script.shown.size(), 1);
            QCOMPARE(script.shown[0].kind, Prompt::Window);
        }
    }

    void clientWithoutWireEncryptionIsRefused_data()
    {
        QTest::addColumn<QByteArray>("clientConf");
        QTest::addColumn<bool>("admitted");
        QTest::newRow("encryption disabled on the client") << QByteArray("WireCrypt = Disabled\n") << false;
        QTest::newRow("encryption enabled (the default)") << QByteArray("WireCrypt = Enabled\n") << true;
    }
    void clientWithoutWireEncryptionIsRefused()
    {
        QFETCH(QByteArray, clientConf);
        QFETCH(bool, admitted);
        QTemporaryDir home;
        QProcessEnvironment env = clientWith(home, clientConf);
        env.insert("ISC_USER", m_lines.value("USUARIO"));
        env.insert("ISC_PASSWORD", m_lines.value("SENHA"));
        const Run r = run("isql-fb", {"-q", database()}, env, "select count(*) from CARROS;\n");
        if (admitted) {
            QVERIFY2(r.err.trimmed().isEmpty() && r.out.contains("COUNT"), qPrintable(r.out + r.err));
        } else {
            QVERIFY2(r.err.contains("Incompatible wire encryption levels"), qPrintable(r.out + r.err));
            QVERIFY(!r.out.contains("COUNT"));
        }
    }

    void nightlyBackupHoldsEveryVehicle()
    {
        const QString unit = slurp(m_rootPath + "/etc/systemd/system/corvanta-qx-backup.service");
        const QString timer = slurp(m_rootPath + "/etc/systemd/system/corvanta-qx-backup.timer");
        QVERIFY2(timer.contains("OnCalendar=*-*-* 02:30:00") && timer.contains("Persistent=true"), qPrintable(timer));
        QString exec;
        for (const QString& l : unit.split(u'\n'))
            if (l.startsWith("ExecStart=")) exec = l.mid(10);
        QStringList args = QProcess::splitCommand(exec);
        QVERIFY2(args.size() > 1 && args.contains("--dias") && args.contains("7"), qPrintable(unit));

        // Archives of the destination: one past the days kept, one within them, a file of someone else's.
        const QString dest = m_rootPath + "/var/backups/corvanta-qx/";
        const QDateTime now = QDateTime::currentDateTime();
        const QString old = dest + "bd" + now.addDays(-8).toString("ddMMyyyy-HHmmss") + ".zip";
        const QString recent = dest + "bd" + now.addDays(-6).toString("ddMMyyyy-HHmmss") + ".zip";
        const QString other = dest + "leia-me.txt";
        for (const QString& f : {recent, other}) spit(f, "x");
        // Only an archive as the backup writes it is one retention may remove.
        QCOMPARE(archiveOf(m_source->path(), dest, QFileInfo(old).fileName()), old);

        const QString program = args.takeFirst();
        const Run r = run(program, args);
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        const QString archive = r.out.split(u'\n').value(0);
        QVERIFY2(QRegularExpression("/bd\\d{8}-\\d{6}\\.zip$").match(archive).hasMatch(), qPrintable(r.out));
        QVERIFY(archive.startsWith(dest));
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(recent) && QFile::exists(other));

        const QList<zipw::EntryInfo> entries = zipw::entries(archive);
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries[0].name, QString("BD.GDB"));
        QTemporaryDir out;
        const QString restored = out.path() + "/BD.GDB";
        QVERIFY(zipw::extract(archive, "BD.GDB", restored));
        // Every row, whatever the order: the count and a sum of the rows' hashes.
        const QString sql = "select count(*) || '/' || sum(mod(hash(ID || '|' || coalesce(NOME, '') || '|' || "
                            "coalesce(PLACA, '') || '|' || coalesce(PROTOCOLO, 0)), 1000000007)) from CARROS";
        QCOMPARE(readOrFailure(restored, sql), readOrFailure(database(), sql, officeLogin()));
        QVERIFY(readOrFailure(restored, "select count(*) from CARROS").toInt() >= 25);
        for (const QString& f : {recent, other}) QFile::remove(f);
    }

    void runAgainChangesNothing()
    {
        // The database files are the server's while it runs: their identity is compared, not their bytes.
        const QStringList skip{"BD.GDB", "security3.fdb"};
        const QStringList before = snapshot(m_rootPath, skip);
        const Run again = server({"--raiz", m_rootPath});
        QVERIFY2(again.code == 0, qPrintable(again.out + again.err));
        QCOMPARE(workstationLines(again.out), m_lines);
        QCOMPARE(snapshot(m_rootPath, skip), before);

        // The same options given again: nothing either.
        const Run same = server(standardArgs());
        QVERIFY2(same.code == 0, qPrintable(same.out + same.err));
        QCOMPARE(snapshot(m_rootPath, skip), before);

        // Another database cannot be taken in over the one there.
        const Run import = server({"--raiz", m_rootPath, "--importar", m_source->path()});
        QVERIFY(import.code != 0);
        QVERIFY2(import.err.contains("já existe um banco"), qPrintable(import.err));
        QCOMPARE(snapshot(m_rootPath, skip), before);
    }

    void refusedSetUpCreatesNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no address") << QStringList{} << "--endereco";
        QTest::newRow("every interface") << QStringList{"--endereco", "0.0.0.0"} << "não todas as interfaces";
        QTest::newRow("SYSDBA as the user") << QStringList{"--endereco", "127.0.0.1", "--usuario", "sysdba"} << "SYSDBA";
        QTest::newRow("unknown option") << QStringList{"--endereco", "127.0.0.1", "--senha", "x"} << "opção desconhecida";
        QTest::newRow("bad port") << QStringList{"--endereco", "127.0.0.1", "--porta", "99999"} << "--porta";
    }
    void refusedSetUpCreatesNothing()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, reason);
        QTemporaryDir root;
        const Run r = server(QStringList{"--raiz", root.path()} + args);
        QVERIFY(r.code != 0);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QVERIFY(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    TestOfficeServer t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_office_server.moc"
