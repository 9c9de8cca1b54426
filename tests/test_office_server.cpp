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

#include <QScopeGuard>
#include <QThread>

#include <grp.h>
#include <sys/mount.h>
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

// Statements run as the office's user over the network, as a workstation would.
Run officeSql(const QString& database, const QString& user, const QString& password, const QByteArray& sql)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ISC_USER", user);
    env.insert("ISC_PASSWORD", password);
    return run("isql-fb", {"-q", "-b", database}, env, sql);
}

// The service of a --raiz set-up: a Firebird server of its own on the root's firebird.conf,
// stopped and started by the server script as systemctl would.
const char kService[] = R"SH(#!/bin/sh
set -e
here=$(dirname "$(readlink -f "$0")")
home=$here/home lib=/usr/lib/x86_64-linux-gnu/firebird/3.0
case "$1" in
start)
  # A start that fails once, as a server that does not come back would.
  if [ -e "$home/pid" ] && kill -0 "$(cat "$home/pid")" 2>/dev/null; then exit 0; fi
  if [ -n "${QX_START_FAILS_ONCE:-}" ] && [ -e "$QX_START_FAILS_ONCE" ]; then rm -f "$QX_START_FAILS_ONCE"; exit 1; fi
  mkdir -p "$home/lock" "$home/intl"
  [ -e "$home/plugins" ] || ln -s "$lib/plugins" "$home/plugins"
  cp "$lib/intl/libfbintl.so" /etc/firebird/3.0/fbintl.conf "$home/intl/"
  cp "$lib/firebird.msg" /etc/firebird/3.0/plugins.conf "$home/"
  cp "$QX_FIREBIRD_CONF" "$home/firebird.conf"
  FIREBIRD=$home FIREBIRD_LOCK=$home/lock setsid /usr/sbin/firebird </dev/null >"$home/log" 2>&1 &
  echo $! >"$home/pid" ;;
stop)
  pid=$(cat "$home/pid" 2>/dev/null) || exit 0
  # As systemd does: the polite signal, then after a while the one that cannot be refused.
  kill "$pid" 2>/dev/null || true
  i=0
  while kill -0 "$pid" 2>/dev/null && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
  kill -9 "$pid" 2>/dev/null || true
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  rm -f "$home/pid" ;;
esac
)SH";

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
    QTemporaryDir m_serviceDir;
    QString m_archive;  // a nightly copy the restore put back, with m_archiveVehicles in it
    QString m_archiveVehicles;
    QString m_service; // stops and starts a server of its own on the root's files, as systemctl would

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
    Run sql(const QByteArray& statements) const
    {
        return officeSql(database(), m_lines.value("USUARIO"), m_lines.value("SENHA"), statements);
    }
    QString vehicles() const { return readOrFailure(database(), "select count(*) from CARROS", officeLogin()); }
    // The server becomes one the script stops and starts; until the guard ends, then the test's own again.
    auto serviceServer()
    {
        m_server->kill();
        const Run started = run(m_service, {"start"});
        auto back = qScopeGuard([this] {
            run(m_service, {"stop"});
            m_server->start();
        });
        for (int i = 0; i < 100 && readOrFailure(database(), "select 1 from rdb$database", officeLogin()) != u"1"; ++i)
            QThread::msleep(100);
        if (started.code != 0) qWarning("service: %s", qPrintable(started.err));
        return back;
    }
    Config workstationConfig() const
    {
        return Config(m_lines.value("CAMINHO")).rede("USUARIO", m_lines.value("USUARIO")).rede("SENHA", m_lines.value("SENHA"));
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
        m_service = m_serviceDir.path() + "/servico";
        spit(m_service, kService);
        QFile::setPermissions(m_service, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("QX_FIREBIRD_CONF", QFile::encodeName(m_rootPath + "/etc/firebird/3.0/firebird.conf"));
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

    void statusTellsWhatNeedsTheItPerson_data()
    {
        QTest::addColumn<QByteArray>("runs");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("attention");
        QTest::newRow("no backup recorded") << QByteArray() << "nenhuma registrada" << "nenhuma cópia noturna registrada";
        QTest::newRow("the last good one three days old")
            << QByteArray("insert into QX_BACKUP_RUNS (FINISHED_AT, ARCHIVE, SIZE_BYTES, VERIFIED) "
                          "values (dateadd(-3 day to localtimestamp), '/c/bd01.zip', 2048, 1);")
            << "verificada" << "a última cópia boa tem mais de 2 dias";
        QTest::newRow("the last one failed")
            << QByteArray("insert into QX_BACKUP_RUNS (FINISHED_AT, ARCHIVE, SIZE_BYTES, VERIFIED) "
                          "values (dateadd(-5 hour to localtimestamp), '/c/bd02.zip', 2048, 1);"
                          "insert into QX_BACKUP_RUNS (FINISHED_AT, ARCHIVE, VERIFIED, REASON) "
                          "values (dateadd(-1 hour to localtimestamp), '/c/bd03.zip', 0, 'a validação achou páginas com erro');")
            << "FALHOU: a validação achou páginas com erro" << "a última cópia noturna falhou";
        QTest::newRow("a verified one of last night")
            << QByteArray("insert into QX_BACKUP_RUNS (FINISHED_AT, ARCHIVE, SIZE_BYTES, VERIFIED, COPY_STATUS) "
                          "values (dateadd(-6 hour to localtimestamp), '/c/bd04.zip', 3145728, 1, 'copiada e conferida');")
            << "/c/bd04.zip, 3,0 MB, verificada" << QString();
    }
    void statusTellsWhatNeedsTheItPerson()
    {
        QFETCH(QByteArray, runs);
        QFETCH(QString, shown);
        QFETCH(QString, attention);
        Run r = sql("delete from QX_BACKUP_RUNS; " + runs + " commit;");
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(r.err));

        ScriptedPrompter script;
        ProgramRun program(workstationConfig().options(allRegisters("F")));
        QVERIFY(program.dm().IBDatabase1.connected());
        const Run status = server({"--raiz", m_rootPath, "--estado"});
        QVERIFY2(status.out.contains(QStringLiteral("Servidor: no ar em 127.0.0.1, porta %1").arg(m_port)), qPrintable(status.out));
        QVERIFY2(status.out.contains(QStringLiteral("veículos")), qPrintable(status.out));
        // The program of this test is the workstation connected now, with its address.
        const QRegularExpression connected("Estações conectadas agora: 1\n  127\\.0\\.0\\.1 +desde \\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d");
        QVERIFY2(connected.match(status.out).hasMatch(), qPrintable(status.out));
        QVERIFY2(status.out.contains(shown), qPrintable(status.out));
        QVERIFY2(status.out.contains("Próxima cópia noturna: ") && status.out.contains("livres de"), qPrintable(status.out));
        if (attention.isEmpty()) {
            QVERIFY2(status.out.contains("cópia externa: copiada e conferida"), qPrintable(status.out));
            // A full disk of the machine running the test is the one thing that may still ask for attention.
            QStringList warnings;
            for (const QString& l : status.out.split(u'\n'))
                if (l.startsWith(QStringLiteral("ATENÇÃO")) && !l.contains("disco com menos de 10%")) warnings << l;
            QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(u'\n')));
            if (!status.out.contains("disco com menos de 10%")) QCOMPARE(status.code, 0);
        } else {
            QVERIFY2(status.code != 0, qPrintable(status.out));
            QVERIFY2(status.out.contains("ATENÇÃO: " + attention), qPrintable(status.out));
        }
    }

    void statusWarnsOfAFullDisk()
    {
        // The backups' folder on a small disk of its own, nearly full.
        QTemporaryDir mnt;
        if (::mount("tmpfs", QFile::encodeName(mnt.path()).constData(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("cannot mount a small tmpfs here (not root, or no mount rights in this container)");
        auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mnt.path()).constData(), MNT_DETACH); });
        spit(mnt.path() + "/ocupado", QByteArray(1024 * 1024 - 64 * 1024, 'x'));
        const QString original = m_rootPath + "/var/backups/corvanta-qx/";
        Run r = server({"--raiz", m_rootPath, "--destino", mnt.path()});
        QVERIFY2(r.code == 0, qPrintable(r.err));
        auto back = qScopeGuard([&] { server({"--raiz", m_rootPath, "--destino", original}); });

        const Run status = server({"--raiz", m_rootPath, "--estado"});
        QVERIFY(status.code != 0);
        QVERIFY2(status.out.contains(QStringLiteral("ATENÇÃO: disco com menos de 10% livre em %1/").arg(mnt.path())),
                 qPrintable(status.out));
        const QRegularExpression line(QStringLiteral("cópias \\(%1/\\): [0-9,]+ KB livres de 1,0 MB \\([0-9]%\\)")
                                          .arg(QRegularExpression::escape(mnt.path())));
        QVERIFY2(line.match(status.out).hasMatch(), qPrintable(status.out));
    }

    void statusOfAServerThatIsDown()
    {
        m_server->kill();
        const Run status = server({"--raiz", m_rootPath, "--estado"});
        QVERIFY(m_server->start());
        QVERIFY(status.code != 0);
        QVERIFY2(status.out.contains("Servidor: FORA DO AR") && status.out.contains("ATENÇÃO: o servidor não responde"),
                 qPrintable(status.out));
        QVERIFY2(status.out.contains("BD.GDB, "), qPrintable(status.out)); // its size, from the file
    }

    void workstationInOneCommand()
    {
        QTemporaryDir carry, station;
        const QString lines = carry.path() + "/estacao.ini";
        const Run made = server({"--raiz", m_rootPath, "--estacao", lines});
        QVERIFY2(made.code == 0, qPrintable(made.err));
        QCOMPARE(fileMode(lines), QString("600"));
        struct stat st {};
        ::stat(QFile::encodeName(lines).constData(), &st);
        QCOMPARE(st.st_uid, 0u);

        // An existing configuration: its options, its other lines and its Windows-1252 bytes stay.
        const QString cfg = station.path() + "/opt/corvanta-qx/corvantaCFG.ini";
        QDir().mkpath(QFileInfo(cfg).path());
        const QByteArray before = "[DADOS]\r\nVERSAO=1.0.0.1\r\n[rede]\r\ncaminho = 10.0.0.9/3050:/velho/\r\n"
                                  "ORIGEM_BACKUP=/mnt/corvanta-bd/\r\nSENHA=antiga\r\n\r\n[OPCOES]\r\nINICIARABERTO=T\r\n"
                                  "CAMPOCOR=T\r\nOBS=Jos\xe9 Conce\xe7\xe3o\r\n";
        spit(cfg, before);
        const Run put = run(QStringLiteral(QX_SOURCE_DIR "/scripts/estacao"), {lines, "--raiz", station.path()});
        QVERIFY2(put.code == 0, qPrintable(put.out + put.err));
        QVERIFY2(put.out.contains(QStringLiteral("Conexão conferida")), qPrintable(put.out));
        const QByteArray after = slurp(cfg);
        const QByteArray expected = "[DADOS]\r\nVERSAO=1.0.0.1\r\n[rede]\r\nCAMINHO=" + m_lines.value("CAMINHO").toUtf8() +
                                    "\r\nORIGEM_BACKUP=/mnt/corvanta-bd/\r\nSENHA=" + m_lines.value("SENHA").toUtf8() +
                                    "\r\nUSUARIO=" + m_lines.value("USUARIO").toUtf8() +
                                    "\r\n\r\n[OPCOES]\r\nINICIARABERTO=T\r\nCAMPOCOR=T\r\nOBS=Jos\xe9 Conce\xe7\xe3o\r\n";
        QCOMPARE(after, expected);
        QCOMPARE(fileMode(cfg), QString("660"));
        ::stat(QFile::encodeName(cfg).constData(), &st);
        QCOMPARE(st.st_uid, 0u);
        QCOMPARE(QString::fromLocal8Bit(getgrgid(st.st_gid)->gr_name), QString("firebird"));

        // The program started on that file is connected as the office's user.
        auto program = ProgramRun::unstarted();
        QFile::copy(cfg, program->ini());
        ScriptedPrompter script;
        program->start();
        QVERIFY(script.shown.isEmpty());
        QVERIFY(program->dm().IBDatabase1.connected());
        program->dm().IB_CARROS.fetchAll();
        QCOMPARE(QString::number(program->dm().IB_CARROS.recordCount()), vehicles());

        // A workstation without a file gets a new one; wrong lines are refused before anything is written.
        QTemporaryDir fresh;
        const Run made2 = run(QStringLiteral(QX_SOURCE_DIR "/scripts/estacao"), {lines, "--raiz", fresh.path()});
        QVERIFY2(made2.code == 0, qPrintable(made2.err));
        QCOMPARE(slurp(fresh.path() + "/opt/corvanta-qx/corvantaCFG.ini"),
                 "[REDE]\r\nCAMINHO=" + m_lines.value("CAMINHO").toUtf8() + "\r\nUSUARIO=" + m_lines.value("USUARIO").toUtf8() +
                     "\r\nSENHA=" + m_lines.value("SENHA").toUtf8() + "\r\n");
        const QString bad = carry.path() + "/sem-barra.ini";
        spit(bad, slurp(lines).replace("/bd/\r\n", "/bd\r\n"));
        QTemporaryDir untouched;
        const Run refused = run(QStringLiteral(QX_SOURCE_DIR "/scripts/estacao"), {bad, "--raiz", untouched.path()});
        QVERIFY(refused.code != 0);
        QVERIFY2(refused.err.contains("com a barra final"), qPrintable(refused.err));
        QVERIFY(!QFile::exists(untouched.path() + "/opt/corvanta-qx/corvantaCFG.ini"));
    }

    void restoreRefusesWhileConnectedThenBringsTheVehiclesBack()
    {
        // A copy of now, then vehicles lost after it.
        const QString archive = run(QStringLiteral(QX_TOOLS_DIR "/qx-backup"),
                                    {"--config", m_rootPath + "/etc/corvanta-qx/servidor.ini"}).out.split(u'\n').value(0);
        QVERIFY2(QFile::exists(archive), qPrintable(archive));
        const QString kept = vehicles();
        Run r = sql("delete from CARROS where ID > 10; commit;");
        QVERIFY2(r.code == 0 && r.err.isEmpty(), qPrintable(r.err));
        QVERIFY(vehicles() != kept);

        auto serverBack = serviceServer();
        QCOMPARE(vehicles(), QString("10"));
        const QString service = m_service;
        const QStringList restore{"--raiz", m_rootPath, "--servico", service, "--restaurar", archive};

        // A damaged copy is refused before anything is touched.
        QTemporaryDir damagedDir;
        const QString damaged = damagedDir.path() + "/bd01012026-000000.zip";
        QByteArray bytes = slurp(archive);
        for (qsizetype i = bytes.size() / 3; i < bytes.size() / 3 + 64; ++i) bytes[i] = char(bytes[i] ^ 0x5a);
        spit(damaged, bytes);
        const QString dbFile = m_rootPath + "/var/lib/corvanta-qx/bd/BD.GDB";
        struct stat st {};
        ::stat(QFile::encodeName(dbFile).constData(), &st);
        const ino_t inode = st.st_ino;
        Run refused = server(QStringList{"--raiz", m_rootPath, "--servico", service, "--restaurar", damaged});
        QVERIFY(refused.code != 0);
        QVERIFY2(refused.err.contains("nada foi mudado"), qPrintable(refused.err));

        {
            ScriptedPrompter script;
            ProgramRun program(workstationConfig().options(allRegisters("F")));
            QVERIFY(program.dm().IBDatabase1.connected());
            refused = server(restore);
            QVERIFY(refused.code != 0);
            QVERIFY2(refused.out.contains("Estações conectadas agora:\n  127.0.0.1"), qPrintable(refused.out));
            QVERIFY2(refused.err.contains("feche o programa nessas estações"), qPrintable(refused.err));
        }
        ::stat(QFile::encodeName(dbFile).constData(), &st);
        QCOMPARE(st.st_ino, inode);
        QCOMPARE(vehicles(), QString("10"));

        // A server that does not come back with the copy: the database that was there, in its place.
        QTemporaryDir flagDir;
        const QString flag = flagDir.path() + "/falha";
        spit(flag, "1");
        qputenv("QX_START_FAILS_ONCE", QFile::encodeName(flag));
        const Run interrupted = server(restore);
        qunsetenv("QX_START_FAILS_ONCE");
        QVERIFY(interrupted.code != 0);
        QVERIFY2(interrupted.err.contains("o banco anterior voltou ao lugar"), qPrintable(interrupted.out + interrupted.err));
        QString back;
        for (int i = 0; i < 100 && (back = vehicles()) != u"10"; ++i) QThread::msleep(100);
        QCOMPARE(back, QString("10"));
        QCOMPARE(QDir(m_rootPath + "/var/lib/corvanta-qx/bd").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"BD.GDB"});
        QVERIFY(!QFile::exists(m_rootPath + "/var/lib/corvanta-qx/.BD.GDB.restaurando"));

        const Run restored = server(restore);
        QVERIFY2(restored.code == 0, qPrintable(restored.out + restored.err));
        QVERIFY2(restored.out.contains(QStringLiteral("com %1 veículos").arg(kept)), qPrintable(restored.out));
        QCOMPARE(vehicles(), kept);
        m_archive = archive;
        m_archiveVehicles = kept;
        // The database folder (the one a share may show) holds the database only; the old one is aside.
        QCOMPARE(QDir(m_rootPath + "/var/lib/corvanta-qx/bd").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"BD.GDB"});
        QCOMPARE(fileMode(dbFile), QString("660"));
        const QStringList aside = QDir(m_rootPath + "/var/lib/corvanta-qx/antes-de-restaurar").entryList(QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readOrFailure(m_rootPath + "/var/lib/corvanta-qx/antes-de-restaurar/" + aside[0], "select count(*) from CARROS"),
                 QString("10"));
    }

    void importTakesANightlyCopyDirectly()
    {
        if (m_archive.isEmpty()) QSKIP("needs the copy of the restore");
        QTemporaryDir root;
        const QStringList args{"--raiz", root.path(), "--endereco", "127.0.0.1", "--porta", QString::number(m_port + 1)};
        QTemporaryDir damagedDir;
        const QString damaged = damagedDir.path() + "/bd02012026-000000.zip";
        QByteArray bytes = slurp(m_archive);
        for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] = char(bytes[i] ^ 0x5a);
        spit(damaged, bytes);
        const Run refused = server(args + QStringList{"--importar", damaged});
        QVERIFY(refused.code != 0);
        QVERIFY2(refused.err.contains("a cópia não pode ser importada"), qPrintable(refused.err));
        QVERIFY(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

        const Run imported = server(args + QStringList{"--importar", m_archive});
        QVERIFY2(imported.code == 0, qPrintable(imported.out + imported.err));
        const QString db = root.path() + "/var/lib/corvanta-qx/bd/BD.GDB";
        QCOMPARE(fileMode(db), QString("660"));
        QCOMPARE(readOrFailure(db, "select count(*) from CARROS"), m_archiveVehicles);
        QCOMPARE(readOrFailure(db, "select trim(MON$OWNER) from MON$DATABASE"),
                 QString("CORVANTA"));
    }

    void newPasswordRestartsTheServerAndPutsBackOnFailure()
    {
        auto serverBack = serviceServer();
        const QString ini = m_rootPath + "/etc/corvanta-qx/servidor.ini";
        const QByteArray before = slurp(ini);
        const QStringList change{"--raiz", m_rootPath, "--servico", m_service, "--nova-senha"};

        // The server does not come back after the change: the old password and the old file again.
        QTemporaryDir flagDir;
        const QString flag = flagDir.path() + "/falha";
        spit(flag, "1");
        qputenv("QX_START_FAILS_ONCE", QFile::encodeName(flag));
        const Run failed = server(change);
        qunsetenv("QX_START_FAILS_ONCE");
        QVERIFY(failed.code != 0);
        QVERIFY2(failed.err.contains("a senha antiga continua valendo"), qPrintable(failed.out + failed.err));
        QCOMPARE(slurp(ini), before);
        QVERIFY(QFile::exists(ini));
        QVERIFY(!QFile::exists(ini + ".novo"));
        QString ok;
        for (int i = 0; i < 100 && (ok = vehicles()).toInt() <= 0; ++i) QThread::msleep(100);
        QVERIFY2(ok.toInt() > 0, qPrintable(ok));

        const Run changed = server(change);
        QVERIFY2(changed.code == 0, qPrintable(changed.out + changed.err));
        // It says it restarts the server and what it does to the user.
        QVERIFY2(changed.out.contains("reinicia o servidor Firebird"), qPrintable(changed.out));
        QVERIFY2(changed.out.contains("trocando a senha do usuário CORVANTA"), qPrintable(changed.out));
        QVERIFY(!changed.out.contains("criando o usuário"));
        const QMap<QString, QString> lines = workstationLines(changed.out);
        QCOMPARE(lines.value("USUARIO"), m_lines.value("USUARIO"));
        QCOMPARE(lines.value("CAMINHO"), m_lines.value("CAMINHO"));
        QVERIFY(lines.value("SENHA").size() >= 16 && lines.value("SENHA") != m_lines.value("SENHA"));
        QVERIFY(slurp(ini).contains("SENHA=" + lines.value("SENHA").toUtf8() + "\r\n"));
        QCOMPARE(fileMode(ini), QString("640"));
        QVERIFY(readOrFailure(database(), "select count(*) from CARROS", officeLogin()).contains("not defined"));
        m_lines = lines;
        QVERIFY(vehicles().toInt() > 0);
    }

    void refusedSetUpCreatesNothing_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no address") << QStringList{} << "--endereco";
        // Every spelling of "all interfaces" the engine or a resolver would take as such.
        const char* const everyInterface[] = {"0.0.0.0", "0", "000.000.000.000", "0.0", "::", "::0", "0:0:0:0:0:0:0:0",
                                              "0000::0000", "*"};
        for (const char* a : everyInterface)
            QTest::newRow(qPrintable(QStringLiteral("every interface as %1").arg(a)))
                << QStringList{"--endereco", a} << "não todas as interfaces";
        // Anything besides one address: it would reach firebird.conf and servidor.ini as lines or words.
        const char* const notOneAddress[][2] = {
            {"0.0.0.0 ", "sem espaços"},
            {" 127.0.0.1", "sem espaços"},
            {"127.0.0.1\nWireCrypt = Disabled", "sem espaços"},
            {"127.0.0.1 ;touch x", "sem espaços"},
            {"127.0.0.1;x", "sem espaços"},
            {"127.0.0.1,127.0.0.2", "sem espaços"},
            {"localhost", "não é um endereço IP"},
            {"256.1.1.1", "de 0 a 255"},
            {"127.0.0.01", "sem zeros à esquerda"},
            {"1:2:3:4:5:6:7:8:9", "IPv6 inválido"},
            {"1::2::3", "IPv6 inválido"},
            {"::ffff:0.0.0.0", "grupos hexadecimais"},
            {"fe80::1%eth0", "não é um endereço IP"},
        };
        for (const auto& [a, why] : notOneAddress)
            QTest::newRow(qPrintable(QStringLiteral("not one address: %1").arg(a)))
                << QStringList{"--endereco", QString::fromUtf8(a)} << QString::fromUtf8(why);
        QTest::newRow("SYSDBA as the user") << QStringList{"--endereco", "127.0.0.1", "--usuario", "sysdba"} << "SYSDBA";
        QTest::newRow("unknown option") << QStringList{"--endereco", "127.0.0.1", "--senha", "x"} << "opção desconhecida";
        QTest::newRow("bad port") << QStringList{"--endereco", "127.0.0.1", "--porta", "99999"} << "--porta";
        for (const char* d : {"0", "36501", "9999999999", "2147483647", "-1", "7x"})
            QTest::newRow(qPrintable(QStringLiteral("days kept: %1").arg(d)))
                << QStringList{"--endereco", "127.0.0.1", "--dias", d} << "de 1 a 36500";
        QTest::newRow("destination with a line break")
            << QStringList{"--endereco", "127.0.0.1", "--destino", "/srv/c\nWireCrypt = Disabled"} << "quebras de linha";
        QTest::newRow("destination with a separator")
            << QStringList{"--endereco", "127.0.0.1", "--destino", "/srv/a;/srv/b"} << "sem ;";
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
