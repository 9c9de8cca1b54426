// The two command-line tools: qx-mkdb and qx-backup refuse what they cannot do with their usage
// and exit 2, creating nothing; qx-mkdb makes a database on a server under the configured user,
// and leaves a server's name as it is given.
#include "tests/TestDb.h"
#include "tests/TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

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
