// The backup window on a workstation whose database is on a server: the origin folder is the
// server's database folder shared read-only (here a read-only bind mount of it). The engine
// freezes the file through the program's own connection to the server; the copy is read
// through the share. Without the share, the window says the origin has no database.
#include "data/SafeCopy.h"
#include "tests/Fixture.h"
#include "tests/TestServer.h"
#include "tests/ZipReader.h"
#include "windows/U_Backup.h"

#include <QApplication>
#include <QTest>

#include <sys/mount.h>

using ui::Prompt;

namespace {

// A folder shown read-only at another place, as a workstation mounts the server's share.
class ReadOnlyShare {
public:
    explicit ReadOnlyShare(const QString& folder)
    {
        m_at = m_dir.path() + "/servidor-bd";
        QDir().mkpath(m_at);
        const QByteArray from = QFile::encodeName(folder), to = QFile::encodeName(m_at);
        if (::mount(from.constData(), to.constData(), nullptr, MS_BIND, nullptr) != 0) {
            m_error = QStringLiteral("bind mount: %1").arg(qt_error_string(errno));
            return;
        }
        m_mounted = true;
        if (::mount(nullptr, to.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            m_error = QStringLiteral("read-only remount: %1").arg(qt_error_string(errno));
    }
    ~ReadOnlyShare()
    {
        if (m_mounted) ::umount2(QFile::encodeName(m_at).constData(), MNT_DETACH);
    }
    bool ok() const { return m_mounted && m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString folder() const { return m_at + u'/'; }

private:
    QTemporaryDir m_dir;
    QString m_at, m_error;
    bool m_mounted = false;
};

QStringList archivesIn(const QString& folder) { return QDir(folder).entryList({"bd*.zip"}, QDir::Files); }

} // namespace

class TestWorkstationBackup : public QObject {
    Q_OBJECT

private slots:
    void init() { ui::setEnding(false); }

    void backupThroughAReadOnlyShare_data()
    {
        QTest::addColumn<bool>("shared"); // the workstation sees the server's folder
        QTest::newRow("origin is the server's folder, shared read-only") << true;
        QTest::newRow("origin where the workstation sees no database") << false;
    }
    void backupThroughAReadOnlyShare()
    {
        QFETCH(bool, shared);
        TestDb tdb(30);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        ReadOnlyShare share(tdb.folder());
        if (!share.ok()) QSKIP(qPrintable("no read-only mount here (root needed): " + share.error()));
        QFile probe(share.folder() + "escrita");
        QVERIFY(!probe.open(QIODevice::WriteOnly)); // the share is read-only
        QTemporaryDir notShared, dest;

        ScriptedPrompter script;
        ProgramRun run(Config(server.prefix() + tdb.folder())
                           .origem(shared ? share.folder() : notShared.path() + u'/')
                           .destino(dest.path() + u'/')
                           .options({"INICIARABERTO=T"}));
        QVERIFY(run.dm().IBDatabase1.connected());
        // An unsaved change of this workstation's is not in the copy; what was committed is.
        try {
            execOnOtherConnection(server.prefix() + tdb.path(), "update CARROS set NOME = 'GRAVADO' where ID = 1");
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }

        script.thenWindow([](QDialog* d) { static_cast<TF_Backup*>(d)->BitBtn1->click(); });
        script.then(Prompt::Message);
        run.w().SpeedButton4->click();
        QCOMPARE(script.shown.size(), 2);
        if (!shared) {
            QCOMPARE(script.shown[1].text, QString("Erro - Banco de dados não encontrado no caminho de ORIGEM"));
            QVERIFY(archivesIn(dest.path()).isEmpty());
            return;
        }
        QCOMPARE(script.shown[1].text, QString("Backup efetuado com sucesso"));
        const QStringList archives = archivesIn(dest.path());
        QCOMPARE(archives.size(), 1);
        const QString archive = dest.path() + u'/' + archives[0];
        QCOMPARE(zipw::entries(archive).size(), 1);
        const QString restored = dest.path() + "/BD.GDB";
        QVERIFY(zipw::extract(archive, "BD.GDB", restored));
        QCOMPARE(readOrFailure(restored, "select count(*) from CARROS"), QString("30"));
        QCOMPARE(readOrFailure(restored, "select NOME from CARROS where ID = 1"), QString("GRAVADO"));
        // The freeze made through the server has ended: the live file is a normal database again.
        QCOMPARE(safecopy::fileState(tdb.path()), safecopy::FileState::Normal);
        QVERIFY(!QFile::exists(tdb.path() + ".delta"));
        QVERIFY(run.dm().IBDatabase1.connected() && !run.dm().IBDatabase1.lost());
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    TestWorkstationBackup t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_workstation_backup.moc"
