// The two command-line tools: qx-mkdb and qx-backup refuse what they cannot do with their usage
// and exit 2, creating nothing; qx-mkdb makes a database on a server under the configured user,
// and leaves a server's name as it is given, and adds the program's own tables to an older
// database; qx-backup --verificar tells a restorable archive from a damaged one.
#include "tests/BackupArchives.h"
#include "tests/TestDb.h"
#include "tests/TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <sys/file.h>
#include <unistd.h>

namespace {

using Run = CommandRun;

Run tool(const QString& name, const QStringList& args, const QString& cwd)
{
    CommandOptions o;
    o.cwd = cwd;
    o.timeoutMs = 60000;
    return runCommand(QStringLiteral(QX_TOOLS_DIR "/") + name, args, o);
}

} // namespace

class TestTools : public QObject {
    Q_OBJECT

private slots:
    void usageOnWhatCannotBeDone_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("problem"); // empty for --help
        QTest::newRow("qx-mkdb --help") << "qx-mkdb" << QStringList{"--help"} << QString();
        QTest::newRow("qx-mkdb -h") << "qx-mkdb" << QStringList{"-h"} << QString();
        QTest::newRow("qx-mkdb without arguments") << "qx-mkdb" << QStringList{} << "falta o banco de dados";
        QTest::newRow("qx-mkdb unknown option") << "qx-mkdb" << QStringList{"--criar", "BD.GDB"} << "opção desconhecida: --criar";
        QTest::newRow("qx-mkdb --help after the database") << "qx-mkdb" << QStringList{"BD.GDB", "--help"} << QString();
        QTest::newRow("qx-mkdb too many") << "qx-mkdb" << QStringList{"BD.GDB", "5", "6"} << "argumentos demais";
        QTest::newRow("qx-mkdb negative vehicles") << "qx-mkdb" << QStringList{"BD.GDB", "-5"} << "opção desconhecida: -5";
        QTest::newRow("qx-mkdb vehicles not a number") << "qx-mkdb" << QStringList{"BD.GDB", "muitos"} << "VEICULOS";
        QTest::newRow("qx-mkdb --config without file") << "qx-mkdb" << QStringList{"--config"} << "--config";
        QTest::newRow("qx-backup --help") << "qx-backup" << QStringList{"--help"} << QString();
        QTest::newRow("qx-backup unknown option") << "qx-backup" << QStringList{"--agora"} << "opção desconhecida: --agora";
        QTest::newRow("qx-backup a stray argument") << "qx-backup" << QStringList{"BD.GDB"} << "argumento inesperado";
        QTest::newRow("qx-backup days not a number") << "qx-backup" << QStringList{"--dias", "x"} << "--dias";
        QTest::newRow("qx-backup zero days") << "qx-backup" << QStringList{"--dias=0"} << "--dias";
        QTest::newRow("qx-backup negative days") << "qx-backup" << QStringList{"--dias=-1"} << "--dias";
        // Past a hundred years the limit is no date: every archive, the new one too, was removed.
        QTest::newRow("qx-backup days past the bound") << "qx-backup" << QStringList{"--dias", "36501"} << "de 1 a 36500";
        QTest::newRow("qx-backup days of the largest int") << "qx-backup" << QStringList{"--dias", "2147483647"} << "de 1 a 36500";
        QTest::newRow("qx-backup days past any int") << "qx-backup" << QStringList{"--dias", "9999999999"} << "de 1 a 36500";
        QTest::newRow("qx-backup days without a number") << "qx-backup" << QStringList{"--dias"} << "--dias";
        QTest::newRow("qx-backup --verificar without file") << "qx-backup" << QStringList{"--verificar"} << "--verificar";
        QTest::newRow("qx-backup --verificar with --dias")
            << "qx-backup" << QStringList{"--verificar", "a.zip", "--dias", "3"} << "não se combina";
        QTest::newRow("qx-backup --copia-externa without folder") << "qx-backup" << QStringList{"--copia-externa"} << "--copia-externa";
        QTest::newRow("qx-backup --copia-externa blank") << "qx-backup" << QStringList{"--copia-externa", " "} << "--copia-externa";
        QTest::newRow("qx-mkdb --atualizar without database") << "qx-mkdb" << QStringList{"--atualizar"} << "a atualizar";
        QTest::newRow("qx-mkdb --atualizar with vehicles") << "qx-mkdb" << QStringList{"--atualizar", "BD.GDB", "5"} << "argumentos demais";
    }
    void usageOnWhatCannotBeDone()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, args);
        QFETCH(QString, problem);
        QTemporaryDir cwd;
        const Run r = tool(program, args, cwd.path());
        QCOMPARE(r.code, 2);
        QVERIFY2(r.err.contains("uso: " + program), qPrintable(r.err));
        if (!problem.isEmpty()) QVERIFY2(r.err.contains(problem), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
        QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // The bounds of --dias taken: the tool goes on to its configuration (absent here).
    void daysWithinTheBoundsAreTaken_data()
    {
        QTest::addColumn<QString>("days");
        QTest::newRow("one") << "1";
        QTest::newRow("a hundred years") << "36500";
    }
    void daysWithinTheBoundsAreTaken()
    {
        QFETCH(QString, days);
        QTemporaryDir cwd;
        const Run r = tool("qx-backup", {"--dias", days, "--config", cwd.path() + "/nenhum.ini"}, cwd.path());
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("arquivo de configuração não encontrado"), qPrintable(r.err));
    }

    // --verificar: a restorable archive gives each table's rows; every kind of damage is refused
    // with its reason, and nothing is left behind in the temporary folder.
    void verifyTellsGoodFromDamaged_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QString>("reason"); // empty: restorable
        QTest::newRow("good") << "" << "";
        QTest::newRow("deflated bytes changed") << "bytes" << "danificado";
        QTest::newRow("cut short") << "cut" << "não é um zip íntegro";
        QTest::newRow("index pages of the wrong kind") << "pages" << "validação do banco de dados da cópia encontrou erros";
        QTest::newRow("not a zip") << "text" << "não é um zip íntegro";
        QTest::newRow("another entry") << "entry" << "deve conter só BD.GDB";
        QTest::newRow("not a database") << "notdb" << "não é um banco de dados";
        QTest::newRow("absent") << "absent" << "não existe";
    }
    void verifyTellsGoodFromDamaged()
    {
        QFETCH(QString, damage);
        QFETCH(QString, reason);
        TestDb db(25);
        QTemporaryDir dir, tmp;
        if (damage == u"pages") QVERIFY(damageIndexPages(db.path(), "CARROS") > 0);
        QString source = db.path();
        if (damage == u"notdb") {
            source = dir.path() + "/BD.GDB";
            spit(source, QByteArray(65536, 'x'));
        }
        QString archive = archiveOf(source, dir.path(), "bd01022025-090503.zip", damage == u"entry" ? "OUTRO.GDB" : "BD.GDB");
        QVERIFY(!archive.isEmpty());
        QByteArray bytes = slurp(archive);
        if (damage == u"bytes") {
            // Inside the deflated data, past the local header and the name.
            for (int i = 0; i < 64; ++i) bytes[bytes.size() / 2 + i] = char(bytes[bytes.size() / 2 + i] ^ 0x5A);
            spit(archive, bytes);
        } else if (damage == u"cut") {
            spit(archive, bytes.left(bytes.size() - 40));
        } else if (damage == u"text") {
            spit(archive, "não sou um zip\n");
        } else if (damage == u"absent") {
            QFile::remove(archive);
        }
        CommandOptions o;
        o.cwd = dir.path();
        o.env.insert("TMPDIR", tmp.path());
        const Run r = runCommand(QStringLiteral(QX_TOOLS_DIR "/qx-backup"), {"--verificar", archive}, o);
        if (reason.isEmpty()) {
            QVERIFY2(r.code == 0, qPrintable(r.err));
            QCOMPARE(r.out, QString("CARROS 25\nDESPACHANTES 6\nGERAIS 1\nQX_BACKUP_RUNS 0\nSERVICOS 8\n"));
        } else {
            QCOMPARE(r.code, 1);
            QVERIFY2(r.err.contains("não pode ser restaurada") && r.err.contains(reason), qPrintable(r.err));
            QVERIFY(r.out.isEmpty());
        }
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    }

    // What a killed verification left in the temporary folder goes with the next one; a folder a
    // running verification holds, or another user's, stays.
    void abandonedVerificationFoldersAreRemoved()
    {
        TestDb db(2);
        QTemporaryDir dir, tmp;
        const QString archive = archiveOf(db.path(), dir.path(), "bd01022025-090503.zip");
        const QString left = tmp.path() + "/qx-verificacao-AAAAAA", held = tmp.path() + "/qx-verificacao-BBBBBB";
        const QString foreign = tmp.path() + "/qx-verificacao-CCCCCC", mine = tmp.path() + "/meu";
        for (const QString& d : {left, held, foreign, mine}) {
            QVERIFY(QDir().mkpath(d));
            spit(d + "/.em-uso", "");
            spit(d + "/BD.GDB", QByteArray(4096, 'x'));
        }
        QFile lock(held + "/.em-uso");
        QVERIFY(lock.open(QIODevice::ReadWrite));
        QCOMPARE(::flock(lock.handle(), LOCK_EX), 0);
        if (::geteuid() == 0) QCOMPARE(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);

        CommandOptions o;
        o.env.insert("TMPDIR", tmp.path());
        const Run r = runCommand(QStringLiteral(QX_TOOLS_DIR "/qx-backup"), {"--verificar", archive}, o);
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QStringList expected{"meu", "qx-verificacao-BBBBBB"};
        if (::geteuid() == 0) expected.append("qx-verificacao-CCCCCC");
        QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name), expected);
        if (::geteuid() == 0) ::chown(QFile::encodeName(foreign).constData(), 0, 0);
    }

    // --atualizar adds the table of the nightly runs to a database made before it, leaves the
    // office's rows as they are, and a second time changes nothing.
    void updateAddsTheProgramsOwnTables()
    {
        TestDb db(3);
        execOnOtherConnection(db.path(), "drop table QX_BACKUP_RUNS");
        QCOMPARE(readOrFailure(db.path(), "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = 'QX_BACKUP_RUNS'"), QString("0"));
        QTemporaryDir cwd;
        const Run r = tool("qx-mkdb", {"--atualizar", db.path()}, cwd.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out, "criada: QX_BACKUP_RUNS em " + db.path() + "\n");
        // The table as the nightly job writes it: the key drawn by the engine.
        execOnOtherConnection(db.path(), "insert into QX_BACKUP_RUNS (FINISHED_AT, VERIFIED) values (current_timestamp, 1)");
        QCOMPARE(readOrFailure(db.path(), "select count(*) || '/' || min(ID) from QX_BACKUP_RUNS"), QString("1/1"));
        QCOMPARE(readOrFailure(db.path(), "select count(*) from CARROS"), QString("3"));

        const Run again = tool("qx-mkdb", {"--atualizar", db.path()}, cwd.path());
        QVERIFY2(again.code == 0, qPrintable(again.err));
        QVERIFY2(again.out.startsWith("nada a fazer"), qPrintable(again.out));
        QCOMPARE(readOrFailure(db.path(), "select count(*) from QX_BACKUP_RUNS"), QString("1"));

        // A database that is not there is not made.
        const Run absent = tool("qx-mkdb", {"--atualizar", cwd.path() + "/NENHUM.GDB"}, cwd.path());
        QCOMPARE(absent.code, 1);
        QVERIFY2(absent.err.contains("não existe; nada foi feito"), qPrintable(absent.err));
        QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    // What the program and qx-mkdb take for a file of this machine and what for a server's name.
    void whichNamesAreAServer_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("local");
        QTest::newRow("absolute path") << "/opt/corvanta-qx/bd/BD.GDB" << true;
        QTest::newRow("bare name") << "BD.GDB" << true;
        QTest::newRow("relative path") << "bd/BD.GDB" << true;
        QTest::newRow("drive letter") << "C:\\corvanta\\BD.GDB" << true;
        QTest::newRow("host:path") << "servidor:/var/lib/corvanta-qx/bd/BD.GDB" << false;
        QTest::newRow("address/port:path") << "192.168.0.10/3050:/var/lib/corvanta-qx/bd/BD.GDB" << false;
        QTest::newRow("host/service:path") << "servidor/gds_db:/bd/BD.GDB" << false;
        QTest::newRow("inet URL") << "inet://servidor:3050//bd/BD.GDB" << false;
        QTest::newRow("UNC") << "//servidor/bd/BD.GDB" << false;
    }
    void whichNamesAreAServer()
    {
        QFETCH(QString, name);
        QFETCH(bool, local);
        QCOMPARE(DatabaseFile::isLocal(name), local);
    }

    // "host/port:path" reaches the server and the configured user owns the new database.
    void mkdbOntoAServer()
    {
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        QTemporaryDir dir, cwd;
        const QString file = dir.path() + "/NOVO.GDB";
        spit(dir.path() + "/cfg.ini", "[REDE]\r\nUSUARIO=SYSDBA\r\nSENHA=plumbagot\r\n");
        const Run r = tool("qx-mkdb", {"--config", dir.path() + "/cfg.ini", server.prefix() + file, "3"}, cwd.path());
        QVERIFY2(r.code == 0, qPrintable(r.err));
        QCOMPARE(r.out.trimmed(), server.prefix() + file); // named as given, not made a local path
        QVERIFY(QFile::exists(file));
        QCOMPARE(readOrFailure(server.prefix() + file, "select count(*) from CARROS"), QString("3"));
        QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        // A second time: the server refuses to overwrite it, and says so.
        const Run again = tool("qx-mkdb", {"--config", dir.path() + "/cfg.ini", server.prefix() + file}, cwd.path());
        QCOMPARE(again.code, 1);
        QVERIFY2(again.err.contains("não foi possível criar " + server.prefix() + file), qPrintable(again.err));
        // A wrong password: refused, nothing made.
        spit(dir.path() + "/errada.ini", "[REDE]\r\nUSUARIO=SYSDBA\r\nSENHA=errada\r\n");
        const Run refused = tool("qx-mkdb", {"--config", dir.path() + "/errada.ini", server.prefix() + dir.path() + "/OUTRO.GDB"}, cwd.path());
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains("user name and password are not defined"), qPrintable(refused.err));
        QVERIFY(!QFile::exists(dir.path() + "/OUTRO.GDB"));
        QVERIFY(!refused.err.contains("errada"));
    }

    // "host:path" is a server's name too: the default port, never a file of this folder.
    void hostAndPathIsNotALocalFile()
    {
        QTemporaryDir cwd;
        const QString name = QStringLiteral("127.0.0.1:%1/BD.GDB").arg(cwd.path());
        const Run r = tool("qx-mkdb", {name}, cwd.path());
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("não foi possível criar " + name + ":"), qPrintable(r.err));
        QCOMPARE(QDir(cwd.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestTools)
#include "test_tools.moc"
