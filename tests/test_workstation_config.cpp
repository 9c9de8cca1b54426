// The workstation's configuration file as the office's IT person leaves it: saved in UTF-8 by a
// Linux editor, with a password of any characters the server takes, or closed to a user who is not
// yet in the group that may read it.
#include "common/Funcoes.h"
#include "tests/Fixture.h"
#include "tests/TestServer.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

class TestWorkstationConfig : public QObject {
    Q_OBJECT

private slots:
    // A folder and a password beyond ASCII (the password beyond Latin-1 too), typed in UTF-8:
    // the program reaches the database on a server of the test's own and logs in.
    void utf8ConfigurationConnects()
    {
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        TestDb seed(3);
        QTemporaryDir root;
        const QString folder = root.path() + QString::fromUtf8("/pasta ção/");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(seed.path(), folder + "BD.GDB"));
        const QString caminho = server.prefix() + folder;
        const QString senha = QString::fromUtf8("Senha-ção-Łódź-€-日本");

        // The user made as the IT person makes it, with isql in UTF-8.
        const QByteArray sql = "create user QXLOJA password '" + senha.toUtf8() +
                                  "';\n"
                                  "grant select on CARROS to user QXLOJA;\n"
                                  "grant select on DESPACHANTES to user QXLOJA;\n"
                                  "grant select on SERVICOS to user QXLOJA;\n"
                                  "commit;\n";
        CommandOptions o;
        o.input = sql;
        const CommandRun made = runCommand("isql-fb", {"-q", "-ch", "UTF8", "-user", "SYSDBA", "-password", "plumbagot",
                                                       (caminho + "BD.GDB")},
                                           o);
        QVERIFY2(made.code == 0 && made.err.trimmed().isEmpty(), qPrintable(made.err + made.out));

        auto run = ProgramRun::unstarted();
        const QString text = "[REDE]\r\nCAMINHO=" + caminho + "\r\nORIGEM_BACKUP=/o/\r\nDESTINO_BACKUP=/d/\r\n" +
                             "USUARIO=QXLOJA\r\nSENHA=" + senha + "\r\n[OPCOES]\r\nINICIARABERTO=T\r\n[DADOS]\r\nVERSAO=" +
                             VersaoPrograma() + "\r\n";
        spit(run->ini(), text.toUtf8());
        ScriptedPrompter script; // no box and no location window: any would fail here
        run->start();
        QVERIFY(run->dm().IBDatabase1.connected());
        QCOMPARE(run->dm().IBDatabase1.databaseName, caminho + "BD.GDB");
        QCOMPARE(run->dm().IB_CARROS.recordCount(), 3);
        QCOMPARE(slurp(run->ini()), text.toUtf8()); // nothing written: read as it stands
        run->end();
    }

    // A user who may not read the file, or may not write it where the file's group may: told so,
    // on the box and on standard error, and the program ends; no "missing file", no refused write.
    void userWithoutPermissionIsTold_data()
    {
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<QString>("what");
        QTest::newRow("file closed to others") << 0640 << 0755 << "ler";
        QTest::newRow("folder closed to others") << 0644 << 0750 << "ler";
        QTest::newRow("writable by its group only") << 0664 << 0755 << "gravar";
    }
    void userWithoutPermissionIsTold()
    {
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(QString, what);
        if (::geteuid() != 0) QSKIP("the test runs the program as another user: root needed");
        QTemporaryDir root;
        QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
        const QString folder = root.path() + "/corvanta-qx/";
        QVERIFY(QDir().mkpath(folder));
        const QString ini = folder + "corvantaCFG.ini";
        Config("/srv/qx/").writeTo(folder);
        QVERIFY(::chmod(QFile::encodeName(ini).constData(), mode_t(fileMode)) == 0);
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(folderMode)) == 0);
        const QByteArray before = slurp(ini);

        const CommandRun r = runCommand("setpriv", {"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--",
                                                    QStringLiteral(QX_TEST_PROGRAM), folder, "answer"},
                                        {{}, QProcessEnvironment::systemEnvironment(), {}, 60000});
        const QString told = QStringLiteral("O usuário nobody não tem permissão para %1 o arquivo %2: peça para ser "
                                            "incluído no grupo firebird e entre de novo na sessão.")
                                 .arg(what, ini);
        QVERIFY2(r.code == 0, qPrintable(r.err + r.out));
        QCOMPARE(r.out.split(u'\n').filter("box: "), QStringList{"box: " + told}); // that box, and no other
        QVERIFY2(r.err.contains("corvanta QX: " + told), qPrintable(r.err));
        QVERIFY2(!r.err.contains("Não existe") && !r.err.contains("Permissão negada"), qPrintable(r.err));
        QCOMPARE(slurp(ini), before);
    }
};

QX_TEST_MAIN(TestWorkstationConfig)
#include "test_workstation_config.moc"
