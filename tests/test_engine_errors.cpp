// The engine's common failures as the clerk reads them: what happened and what to do, in
// Portuguese, with the engine's own text kept below. Each failure is made for real: a server
// of the test's own killed, two connections on one row, a full disk, a duplicate key.
#include "data/Engine.h"
#include "tests/TestDb.h"
#include "tests/TestServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

using Kind = db::Error::Kind;

namespace {

// A database where the test wants it, reached through its own connection and transaction.
struct Connection : schema::Session {
    explicit Connection(const QString& name) : Session(name) {}
    void exec(const QString& sql) { db::executeImmediate(&transaction, sql); }
};

// Runs the statements of `fail` and returns the error the last of them raised.
db::Error failureOf(const std::function<void()>& fail)
{
    try {
        fail();
    } catch (const db::Error& e) {
        return e;
    }
    return db::Error(QStringLiteral("nenhuma falha"));
}

// A small file system of its own, unmounted when done; only root can make one.
struct SmallDisk {
    QTemporaryDir dir;
    bool mounted = false;
    explicit SmallDisk(const char* size)
    {
        const QByteArray opts = QByteArray("size=") + size;
        mounted = ::geteuid() == 0 &&
                  ::mount("tmpfs", QFile::encodeName(dir.path()).constData(), "tmpfs", 0, opts.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (mounted) ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH);
    }
};

} // namespace

class TestEngineErrors : public QObject {
    Q_OBJECT

    static void check(const db::Error& e, Kind kind, const QString& said, const QString& engineSays)
    {
        QVERIFY2(e.kind() == kind, qPrintable(e.text()));
        // What happened and what to do first; the engine's own text kept whole below it.
        QVERIFY2(e.text().startsWith(said), qPrintable(e.text()));
        QVERIFY2(!e.engineText().isEmpty() && e.text().endsWith(e.engineText()), qPrintable(e.text()));
        QVERIFY2(e.engineText().contains(engineSays, Qt::CaseInsensitive), qPrintable(e.engineText()));
        QVERIFY2(e.text().contains(QStringLiteral("Detalhe do banco de dados: ")), qPrintable(e.text()));
    }

private slots:
    void duplicateKey()
    {
        TestDb tdb(3);
        Connection c(tdb.path());
        const db::Error e = failureOf([&] { c.exec(QStringLiteral("insert into CARROS (ID, NOME) values (1, 'X')")); });
        check(e, Kind::RefusedValue, QStringLiteral("Já existe um registro com este mesmo valor"),
              QStringLiteral("violation of PRIMARY or UNIQUE KEY"));
    }

    void updateConflictBetweenTwoConnections()
    {
        TestDb tdb(3);
        Connection a(tdb.path()), b(tdb.path());
        a.exec(QStringLiteral("update CARROS set NOME = 'A' where ID = 1"));
        const db::Error e = failureOf([&] { b.exec(QStringLiteral("update CARROS set NOME = 'B' where ID = 1")); });
        check(e, Kind::Conflict, QStringLiteral("Outra estação está alterando, ou acabou de alterar, este mesmo registro"),
              QStringLiteral("update conflicts with concurrent update"));
    }

    void lostConnectionToTheServer()
    {
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        TestDb tdb(3);
        Connection c(server.prefix() + tdb.path());
        c.exec(QStringLiteral("update CARROS set NOME = 'A' where ID = 1"));
        server.kill();
        const db::Error e = failureOf([&] { c.exec(QStringLiteral("update CARROS set NOME = 'B' where ID = 2")); });
        check(e, Kind::ConnectionLost, QStringLiteral("A conexão com o banco de dados caiu"), QStringLiteral("connection"));
        // A server that is not there at all is told the same way.
        const db::Error down = failureOf([&] { Connection again(server.prefix() + tdb.path()); });
        check(down, Kind::ConnectionLost, QStringLiteral("A conexão com o banco de dados caiu"), QString());
    }

    void fullDisk()
    {
        SmallDisk disk("2m");
        if (!disk.mounted) QSKIP("a small file system needs root");
        TestDb tdb(0);
        const QString path = disk.dir.path() + QStringLiteral("/BD.GDB");
        QVERIFY(QFile::copy(tdb.path(), path));
        Connection c(path);
        const db::Error e = failureOf([&] {
            for (int i = 0; i < 100000; ++i) {
                c.exec(QStringLiteral("execute block as declare i int = 0; begin while (i < 200) do begin "
                                      "insert into CARROS (ID, NOME, VEICULO) values (gen_id(CARROS_K, 1), '%1', '%2'); "
                                      "i = i + 1; end end")
                           .arg(QString(62, u'N'), QString(40, u'V')));
                c.transaction.commitRetaining();
            }
        });
        check(e, Kind::NotWritable, QStringLiteral("O disco onde fica o banco de dados está cheio"), QString());
        try {
            c.transaction.rollback();
        } catch (const db::Error&) {
        }
    }

    // The program's own failures keep their text as it is, with no engine part.
    void ownFailuresUnchanged()
    {
        const db::Error e(QStringLiteral("IB_CARROS: Não é possível realizar esta operação em um arquivo vazio"));
        QCOMPARE(e.text(), QStringLiteral("IB_CARROS: Não é possível realizar esta operação em um arquivo vazio"));
        QVERIFY(e.engineText().isEmpty());
        QVERIFY(e.kind() == Kind::Other);
    }
};

QTEST_GUILESS_MAIN(TestEngineErrors)
#include "test_engine_errors.moc"
