// The copy job as the window and the nightly tool use it, what the backup refuses to copy, and
// what its clean-up refuses to remove: a database file of
// an on-disk format the header fix-up was not written for; an origin folder holding another
// database than the one the workstation uses through its server (an old local BD.GDB left
// behind); hidden files beside the archives that only look like an abandoned staging file.
#include "data/CopyJob.h"
#include "data/SafeCopy.h"
#include "data/ZipWriter.h"
#include "tests/Fixture.h"
#include "tests/TestServer.h"
#include "windows/U_Backup.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <cstring>
#include <unistd.h>

using ui::Prompt;

namespace {

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A 16-bit little-endian field of a database file's header page, rewritten in place.
void patchWord(const QString& file, qint64 at, quint16 value)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(at));
    const char bytes[2] = {char(value & 0xFF), char(value >> 8)};
    QCOMPARE(f.write(bytes, 2), qint64(2));
}

// The header page's fields the fix-up reads: page size, format version and minor, the flags.
constexpr qint64 kPageSizeAt = 16, kOdsAt = 18, kFlagsAt = 42, kOdsMinorAt = 64;

CommandRun qxBackup(const QString& configFolder)
{
    return runCommand(QStringLiteral(QX_BACKUP_TOOL), {"--config", configFolder + "corvantaCFG.ini"});
}

} // namespace

class TestBackupOrigin : public QObject {
    Q_OBJECT

private slots:
    void init() { ui::setEnding(false); }

    // whileFrozen runs once, on the job's thread, with the file frozen and before the first
    // progress, and its connection reads what the archive holds; the progress rises to the
    // file's size and finished comes once. A throw from it ends the freeze and leaves nothing.
    void jobHookAndSignals_data()
    {
        QTest::addColumn<bool>("hookThrows");
        QTest::newRow("the hook reads") << false;
        QTest::newRow("the hook throws") << true;
    }
    void jobHookAndSignals()
    {
        QFETCH(bool, hookThrows);
        TestDb db(12);
        QTemporaryDir out;
        safecopy::Request p;
        p.databaseFile = db.path();
        p.folder = out.path() + u'/';
        p.archiveName = [](int) { return QStringLiteral("x.zip"); };
        QList<qint64> steps;
        int hookCalls = 0, finished = 0, stepsBeforeHook = -1;
        bool offThread = false;
        safecopy::FileState seen = safecopy::FileState::Normal;
        qint64 counted = -1;
        p.whileFrozen = [&](db::Database& frozen) {
            ++hookCalls;
            stepsBeforeHook = int(steps.size());
            offThread = QThread::currentThread() != QCoreApplication::instance()->thread();
            seen = safecopy::fileState(db.path());
            db::Transaction t(&frozen);
            t.params = db::readCommitted();
            t.start();
            db::Statement st;
            st.prepare(&t, "select count(*) from CARROS");
            std::vector<unsigned char> row(st.output().length);
            st.execute(&t, {}, row.data());
            counted = db::decode(st.output().columns.at(0), row.data()).asInteger();
            st.release();
            t.commit();
            if (hookThrows) throw db::Error(QStringLiteral("recusado pelo gancho"));
        };
        safecopy::CopyJob job(p);
        QObject::connect(&job, &safecopy::CopyJob::progress, [&](qint64 done, qint64) { steps << done; });
        QObject::connect(&job, &safecopy::CopyJob::finished, [&] { ++finished; });
        job.start();
        job.waitForEnd();
        QCOMPARE(hookCalls, 1);
        QCOMPARE(stepsBeforeHook, 0);
        QVERIFY(offThread);
        QCOMPARE(seen, safecopy::FileState::Frozen);
        QCOMPARE(counted, qint64(12));
        QCOMPARE(finished, 1);
        QCOMPARE(safecopy::fileState(db.path()), safecopy::FileState::Normal);
        QVERIFY(!QFile::exists(db.path() + ".delta"));
        if (hookThrows) {
            QCOMPARE(job.result().error, QString("recusado pelo gancho"));
            QVERIFY(job.result().archive.isEmpty());
            QVERIFY(steps.isEmpty());
            QCOMPARE(filesIn(out.path()), QStringList());
            return;
        }
        QCOMPARE(job.result().archive, out.path() + "/x.zip");
        QVERIFY(!steps.isEmpty());
        QCOMPARE(steps.last(), QFileInfo(db.path()).size());
        for (int i = 1; i < steps.size(); ++i) QVERIFY(steps[i] > steps[i - 1]);
    }

    // A header of another format is refused before any engine opens the file: the message names
    // what the header says, nothing is written, the file is left as it was.
    void anotherFormatRefused_data()
    {
        QTest::addColumn<int>("ods");
        QTest::addColumn<int>("minor");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QString>("named");
        QTest::newRow("Firebird 4 (ODS 13.0)") << 0x800D << 0 << 8192 << "ODS 13.0, páginas de 8192 bytes";
        QTest::newRow("Firebird 2.5 (ODS 11.2)") << 0x800B << 2 << 8192 << "ODS 11.2";
        QTest::newRow("ODS 12.1") << 0x800C << 1 << 8192 << "ODS 12.1";
        QTest::newRow("ODS 12 without the Firebird flag") << 0x000C << 0 << 8192 << "ODS 12.0";
        QTest::newRow("a page size Firebird 3 does not make") << 0x800C << 0 << 2048 << "páginas de 2048 bytes";
    }
    void anotherFormatRefused()
    {
        QFETCH(int, ods);
        QFETCH(int, minor);
        QFETCH(int, pageSize);
        QFETCH(QString, named);
        TestDb db(3);
        patchWord(db.path(), kOdsAt, quint16(ods));
        patchWord(db.path(), kOdsMinorAt, quint16(minor));
        patchWord(db.path(), kPageSizeAt, quint16(pageSize));
        const QByteArray before = slurp(db.path());
        QTemporaryDir out;
        safecopy::Request p;
        p.databaseFile = db.path();
        p.folder = out.path() + u'/';
        p.archiveName = [](int) { return QStringLiteral("x.zip"); };
        try {
            safecopy::copy(p);
            QFAIL("a file of another format was copied");
        } catch (const safecopy::Refused& e) {
            QVERIFY2(e.text().startsWith("O arquivo " + db.path() + " tem um formato de banco de dados que este programa "
                                         "não sabe copiar"),
                     qPrintable(e.text()));
            QVERIFY2(e.text().contains(named), qPrintable(e.text()));
        }
        QCOMPARE(filesIn(out.path()), QStringList());
        QCOMPARE(slurp(db.path()), before);
    }

    // The fix-up itself reads the format from the bytes it fixes: a frozen ODS 12 header is
    // made normal; another format's is left untouched and refused; bytes past the header's
    // fields pass as they are.
    void headerFixUp()
    {
        TestDb db(0);
        QByteArray page = slurp(db.path()).left(4096);
        QVERIFY(page.size() == 4096);
        page[kFlagsAt + 1] = char(page[kFlagsAt + 1] | 0x04); // frozen
        QByteArray fixed = page;
        QVERIFY(safecopy::normalizeHeader(fixed.data(), 0, fixed.size()));
        QCOMPARE(int(fixed[kFlagsAt + 1]) & 0x0C, 0);
        QCOMPARE(fixed.mid(kFlagsAt + 2), page.mid(kFlagsAt + 2));

        QByteArray other = page;
        other[kOdsAt] = char(0x0D); // ODS 13
        const QByteArray untouched = other;
        QVERIFY(!safecopy::normalizeHeader(other.data(), 0, other.size()));
        QCOMPARE(other, untouched);
        QVERIFY(!safecopy::normalizeHeader(other.data(), 0, 20)); // too short to tell: not kept either

        QByteArray later = page;
        QVERIFY(safecopy::normalizeHeader(later.data(), 8192, later.size()));
        QCOMPARE(later, page);
    }

    // A workstation moved to a server keeps an origin folder where its old local BD.GDB still
    // lies: the window and qx-backup both refuse, naming the file and the server's database,
    // write no archive and leave both databases unfrozen.
    void oldLocalFileAtTheOrigin()
    {
        TestDb served(30), old(5);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        QTemporaryDir dest;
        const QString inUse = server.prefix() + served.path();
        const Config config = Config(server.prefix() + served.folder()).origem(old.folder()).destino(dest.path() + u'/');

        ScriptedPrompter script;
        ProgramRun run(Config(config).options({"INICIARABERTO=T"}));
        QVERIFY(run.dm().IBDatabase1.connected());
        script.thenWindow([&](QDialog* d) {
            script.then(Prompt::Message);
            static_cast<TF_Backup*>(d)->BitBtn1->click();
        });
        run.w().SpeedButton4->click();
        QCOMPARE(script.shown.size(), 2);
        const QString refusal = script.shown[1].text;
        QVERIFY2(refusal.startsWith("O arquivo " + old.path() + " não é o banco de dados em uso (" + inUse + ")"),
                 qPrintable(refusal));

        QTemporaryDir toolFolder;
        config.writeTo(toolFolder.path());
        const CommandRun tool = qxBackup(toolFolder.path() + u'/');
        QCOMPARE(tool.code, 1);
        QVERIFY2(tool.err.contains(old.path()) && tool.err.contains(inUse), qPrintable(tool.err));
        QVERIFY2(tool.out.isEmpty(), qPrintable(tool.out));

        QCOMPARE(filesIn(dest.path()), QStringList());
        for (const QString& f : {served.path(), old.path()}) {
            QCOMPARE(safecopy::fileState(f), safecopy::FileState::Normal);
            QVERIFY(!QFile::exists(f + ".delta"));
        }
    }

    // Beside a staging file a killed writer really left, hidden files that only look like one:
    // the wrong name, the right name with other content, the right name and content of another
    // owner. qx-backup removes the real one, says so, and leaves every other.
    void onlyOwnStagingFilesRemoved()
    {
        TestDb db(4);
        QTemporaryDir dest;
        const QString folder = dest.path() + u'/';
        const QString stale = abandonedStaging(folder);
        QVERIFY(!stale.isEmpty());
        const QStringList decoys{".bdmystuff.zip.keep01", ".bd-notes.zip.123456", ".bd01012020-000000.zip.ABCDEF",
                                 ".bd01012020-000000.zip.AbC123"};
        spit(folder + decoys[0], "PK mine");
        spit(folder + decoys[1], "PK notes");
        spit(folder + decoys[2], "minhas notas");
        spit(folder + decoys[3], "PK\3\4 of another user");
        if (::chown(QFile::encodeName(folder + decoys[3]).constData(), 4321, 4321) != 0)
            QSKIP("cannot give a file another owner (not root)");

        QTemporaryDir toolFolder;
        Config(db.folder()).origem(db.folder()).destino(folder).writeTo(toolFolder.path());
        const CommandRun tool = qxBackup(toolFolder.path() + u'/');
        QVERIFY2(tool.code == 0, qPrintable(tool.out + tool.err));
        QVERIFY2(tool.out.contains("removida: " + stale + u'\n'), qPrintable(tool.out));
        QCOMPARE(tool.out.count("removida:"), 1);
        const QString archive = tool.out.section(u'\n', 0, 0);
        QStringList left = decoys;
        left << QFileInfo(archive).fileName();
        left.sort();
        QCOMPARE(filesIn(folder), left);
    }

private:
    // A writer of this program killed in the middle of an archive, as a power cut leaves it.
    QString abandonedStaging(const QString& folder)
    {
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {"--stall", folder});
        QByteArray out;
        readUntil(writer, out, "stalled\n", 30000);
        if (!out.contains("stalled\n")) {
            qWarning("the writer did not stall: %s", out.constData());
            return {};
        }
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished(10000);
        const QStringList hidden = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        return hidden.size() == 1 ? folder + hidden[0] : QString();
    }
};

// "--stall FOLDER": writes an archive into FOLDER whose entry's reading stops for good halfway,
// and says "stalled" then.
static int stall(const char* folder)
{
    zipw::Entry e;
    e.name = QStringLiteral("BD.GDB");
    e.size = 1 << 22;
    qint64 given = 0;
    e.read = [&](char* buf, qint64 max) -> qint64 {
        if (given >= e.size / 2) {
            std::puts("stalled");
            std::fflush(stdout);
            for (;;) ::pause();
        }
        const qint64 n = std::min(max, e.size - given);
        std::memset(buf, 'x', size_t(n));
        given += n;
        return n;
    };
    QString error;
    zipw::writeNew(QString::fromLocal8Bit(folder), [](int) { return QStringLiteral("bd01022025-090503.zip"); }, e, 1, &error);
    return 1;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--stall") == 0) return stall(argv[2]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    TestBackupOrigin t;
    return QTest::qExec(&t, argc, argv);
}
#include "test_backup_origin.moc"
