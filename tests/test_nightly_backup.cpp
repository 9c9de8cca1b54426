// The server's nightly backup (qx-backup) through a server of the test's own: a run that proves its
// archive records a verified backup; a proof that fails is recorded as failed, exits non-zero and
// removes nothing; a database without the table of the runs is told, not failed; retention removes
// only the archives the backup wrote; --copia-externa writes and checks a second copy.
#include "common/ArchiveName.h"
#include "data/BackupCheck.h"
#include "tests/BackupArchives.h"
#include "tests/TestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include <limits>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using Run = CommandRun;

const QString kTools = QStringLiteral(QX_TOOLS_DIR);

Run tool(const QString& name, const QStringList& args, const QString& tmp = {})
{
    CommandOptions o;
    o.timeoutMs = 120000;
    if (!tmp.isEmpty()) o.env.insert("TMPDIR", tmp);
    return runCommand(kTools + u'/' + name, args, o);
}

// One QX_BACKUP_RUNS row as text, newest first: "VERIFIED|ARCHIVE|SIZE_BYTES|REASON|COPY_STATUS".
const char* const kLastRun = "select first 1 VERIFIED || '|' || coalesce(ARCHIVE, '-') || '|' || coalesce(SIZE_BYTES, -1) || "
                             "'|' || coalesce(REASON, '-') || '|' || coalesce(COPY_STATUS, '-') from QX_BACKUP_RUNS order by ID desc";

QString archiveName(const QDateTime& t) { return archive::name(t); }

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

class TestNightlyBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;

    // A database of 25 vehicles served by the test's server, its configuration, and the folders.
    struct Office {
        TestDb db{25};
        QTemporaryDir dir;
        QString ini() const { return dir.path() + "/servidor.ini"; }
        QString destination() const { return dir.path() + "/copias/"; }
        QString name;
        QStringList login = schema::connectParams();
    };
    std::unique_ptr<Office> office()
    {
        auto o = std::make_unique<Office>();
        o->name = m_server->prefix() + o->db.path();
        QDir().mkpath(o->destination());
        spit(o->ini(), QStringLiteral("[REDE]\nCAMINHO=%1\nORIGEM_BACKUP=%2\nDESTINO_BACKUP=%3\nUSUARIO=SYSDBA\nSENHA=plumbagot\n")
                           .arg(m_server->prefix() + o->db.folder(), o->db.folder(), o->destination())
                           .toUtf8());
        return o;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>();
        QVERIFY2(m_server->started(), qPrintable(m_server->error()));
    }

    void aGoodRunRecordsAVerifiedBackup()
    {
        auto o = office();
        const Run r = tool("qx-backup", {"--config", o->ini(), "--dias", "7"});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        const QString written = r.out.section(u'\n', 0, 0);
        QVERIFY2(written.startsWith(o->destination()) && QFileInfo(written).isFile(), qPrintable(r.out));
        QVERIFY2(r.out.contains("verificada: 5 tabelas"), qPrintable(r.out));
        QCOMPARE(readOrFailure(o->name, kLastRun),
                 QStringLiteral("1|%1|%2|-|-").arg(written).arg(QFileInfo(written).size()));
        QCOMPARE(readOrFailure(o->name, "select count(*) from QX_BACKUP_RUNS"), QString("1"));

        // The archive it proved restores the vehicles; and the run recorded is in the next archive.
        const Run check = tool("qx-backup", {"--verificar", written});
        QVERIFY2(check.code == 0, qPrintable(check.err));
        QVERIFY2(check.out.contains("\nCARROS 25\n") || check.out.startsWith("CARROS 25\n"), qPrintable(check.out));
        const Run second = tool("qx-backup", {"--config", o->ini()});
        QVERIFY2(second.code == 0, qPrintable(second.out + second.err));
        const Run checkSecond = tool("qx-backup", {"--verificar", second.out.section(u'\n', 0, 0)});
        QVERIFY2(checkSecond.out.contains("QX_BACKUP_RUNS 1\n"), qPrintable(checkSecond.out + checkSecond.err));
    }

    // However the proof fails, the run is recorded as failed with its reason, the tool exits
    // non-zero, and retention removes nothing, not even archives long past the days kept.
    void aFailedProofIsRecordedAndRemovesNothing_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::newRow("the database's index pages damaged") << "pages" << "validação do banco de dados da cópia encontrou erros";
        QTest::newRow("no room to unpack it") << "full" << "falta espaço em disco";
    }
    void aFailedProofIsRecordedAndRemovesNothing()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        auto o = office();
        const QString old = archiveOf(o->db.path(), o->destination(), archiveName(QDateTime::currentDateTime().addDays(-30)));
        QVERIFY(!old.isEmpty());
        QTemporaryDir tmp;
        bool mounted = false;
        if (fault == u"pages") {
            // The server has the file closed: nobody is connected to it.
            QVERIFY(damageIndexPages(o->db.path(), "CARROS") > 0);
        } else {
            if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
            mounted = ::mount("tmpfs", QFile::encodeName(tmp.path()).constData(), "tmpfs", 0, "size=256k") == 0;
            if (!mounted) QSKIP("no tmpfs could be mounted here");
        }
        const Run r = tool("qx-backup", {"--config", o->ini(), "--dias", "1"}, tmp.path());
        if (mounted) ::umount2(QFile::encodeName(tmp.path()).constData(), MNT_DETACH);
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("não pode ser restaurada") && r.err.contains(reason), qPrintable(r.err));
        QVERIFY2(r.err.contains("nenhuma cópia antiga foi apagada"), qPrintable(r.err));
        QVERIFY(!r.out.contains("removida"));
        QVERIFY(QFile::exists(old));
        const QString written = r.out.section(u'\n', 0, 0);
        QVERIFY(QFile::exists(written));
        const QString row = readOrFailure(o->name, kLastRun);
        QVERIFY2(row.startsWith(QStringLiteral("0|%1|").arg(written)) && row.contains(reason), qPrintable(row));
    }

    // Rows that differ from the ones counted at the freeze fail the proof, naming the table.
    void rowsThatDifferFromTheFreezeFail()
    {
        TestDb db(25);
        QTemporaryDir dir;
        const QString archive = archiveOf(db.path(), dir.path(), "bd01022025-090503.zip");
        backupcheck::RowCounts expected{{"CARROS", 26}, {"DESPACHANTES", 6}, {"GERAIS", 1}, {"QX_BACKUP_RUNS", 0}, {"SERVICOS", 8}};
        backupcheck::Verdict v = backupcheck::verify(archive, schema::connectParams(), &expected);
        QVERIFY(!v.ok);
        QVERIFY2(v.reason.contains("a tabela CARROS tem 25 linhas na cópia e tinha 26 no banco"), qPrintable(v.reason));
        expected.remove("GERAIS");
        expected.insert("OUTRA", 0);
        v = backupcheck::verify(archive, schema::connectParams(), &expected);
        QVERIFY2(v.reason.contains("a tabela OUTRA não está na cópia") && v.reason.contains("a tabela GERAIS da cópia não existe"),
                 qPrintable(v.reason));
        expected = v.counts;
        QVERIFY(backupcheck::verify(archive, schema::connectParams(), &expected).ok);
    }

    // A database made before the table of the runs: the backup is made and proved all the same,
    // and says the run went unrecorded; once qx-mkdb --atualizar added the table, runs are recorded.
    void aDatabaseWithoutTheTableIsToldNotFailed()
    {
        auto o = office();
        execOnOtherConnection(o->name, "drop table QX_BACKUP_RUNS");
        const Run r = tool("qx-backup", {"--config", o->ini()});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        QVERIFY2(r.err.contains("não tem a tabela QX_BACKUP_RUNS"), qPrintable(r.err));
        QVERIFY(QFileInfo(r.out.section(u'\n', 0, 0)).isFile());

        const Run update = tool("qx-mkdb", {"--atualizar", "--config", o->ini(), o->name});
        QVERIFY2(update.code == 0 && update.out.startsWith("criada: QX_BACKUP_RUNS"), qPrintable(update.out + update.err));
        const Run again = tool("qx-backup", {"--config", o->ini()});
        QVERIFY2(again.code == 0 && !again.err.contains("QX_BACKUP_RUNS"), qPrintable(again.out + again.err));
        QVERIFY(readOrFailure(o->name, kLastRun).startsWith("1|" + again.out.section(u'\n', 0, 0) + "|"));
    }

    // What retention does with each file of the destination, in one nightly run with --dias 7.
    void retentionRemovesOnlyItsOwnArchives()
    {
        auto o = office();
        const QString dest = o->destination();
        const QDateTime old = QDateTime::currentDateTime().addDays(-8);
        int second = 0;
        auto oldName = [&](const QString& pattern) { return pattern.arg(old.addSecs(++second).toString("ddMMyyyy-HHmmss")); };
        struct Case {
            QString name;
            bool removed;
        };
        QList<Case> cases;
        auto ours = [&](const QString& name, bool removed) {
            QCOMPARE(archiveOf(o->db.path(), dest, name), dest + name);
            cases.append({name, removed});
        };
        ours(oldName("bd%1.zip"), true);
        ours(oldName("bd%1-2.zip"), true);
        const QString recent = archiveName(QDateTime::currentDateTime().addDays(-6));
        ours(recent, false); // within the days kept
        // Names the backup never gives.
        for (const QString& n : {oldName("bd%1-01.zip"), oldName("bd%1-1.zip"), oldName("BD%1.zip"), oldName("bd%1.zip.bak"),
                                 oldName(".bd%1.zip"), QString("bd32012020-000000.zip"), QString("bd01012020-246060.zip")})
            ours(n, false);
        // Named as ours, but not: another owner's archive, a file that is no zip, a zip without BD.GDB,
        // a link to one of ours, a folder.
        const QString foreign = oldName("bd%1.zip");
        ours(foreign, false);
        QVERIFY(::chown(QFile::encodeName(dest + foreign).constData(), 65534, 65534) == 0 || ::geteuid() != 0);
        if (::geteuid() != 0) cases.removeLast();
        const QString notZip = oldName("bd%1.zip");
        spit(dest + notZip, "PK");
        cases.append({notZip, false});
        const QString otherEntry = oldName("bd%1.zip");
        QCOMPARE(archiveOf(o->db.path(), dest, otherEntry, "LEIA-ME.TXT"), dest + otherEntry);
        cases.append({otherEntry, false});
        const QString link = oldName("bd%1.zip");
        QVERIFY(QFile::link(dest + cases[0].name, dest + link));
        cases.append({link, false});
        const QString folder = oldName("bd%1.zip");
        QVERIFY(QDir().mkdir(dest + folder));
        cases.append({folder, false});

        const Run r = tool("qx-backup", {"--config", o->ini(), "--dias", "7"});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        const QString written = r.out.section(u'\n', 0, 0);
        QVERIFY(QFile::exists(written));
        for (const Case& c : cases) {
            const bool gone = !QFileInfo(dest + c.name).exists() && !QFileInfo(dest + c.name).isSymLink();
            QVERIFY2(gone == c.removed, qPrintable(c.name + "\n" + r.out));
            QCOMPARE(r.out.contains("removida: " + dest + c.name + "\n"), c.removed);
        }
        QVERIFY2(r.out.contains("mantido: " + dest + foreign + " (pertence a outro usuário)") || ::geteuid() != 0, qPrintable(r.out));
        QVERIFY2(r.out.contains("mantido: " + dest + notZip + " (não é um arquivo zip com BD.GDB)"), qPrintable(r.out));

        // The archive just written is never removed, even where its own name is past the limit
        // (a clock set back); every other archive of ours is.
        const backupcheck::RetentionPlan plan = backupcheck::planRetention(dest, QDateTime::currentDateTime().addDays(400), 1, written);
        QVERIFY(!plan.remove.isEmpty());
        QVERIFY(!plan.remove.contains(written));
        QVERIFY(plan.remove.contains(dest + recent));
        // Days outside the bounds remove nothing.
        for (int days : {0, -1, backupcheck::kMaxDays + 1, std::numeric_limits<int>::max()})
            QVERIFY(backupcheck::planRetention(dest, QDateTime::currentDateTime(), days, {}).remove.isEmpty());
    }

    // --copia-externa: the proved archive copied into the second folder and compared, no
    // staging file left, that folder's old archives removed by the same days; a second folder
    // that cannot be written is recorded as such and the tool exits non-zero.
    void aSecondCopyElsewhere()
    {
        auto o = office();
        QTemporaryDir elsewhere;
        const QString ext = elsewhere.path() + "/externo/";
        QDir().mkpath(ext);
        const QString old = archiveOf(o->db.path(), ext, archiveName(QDateTime::currentDateTime().addDays(-10)));
        spit(ext + "leia-me.txt", "x");
        const Run r = tool("qx-backup", {"--config", o->ini(), "--dias", "7", "--copia-externa", ext});
        QVERIFY2(r.code == 0, qPrintable(r.out + r.err));
        const QString written = r.out.section(u'\n', 0, 0);
        const QString copy = ext + QFileInfo(written).fileName();
        QVERIFY2(r.out.contains("cópia externa: " + copy + "\n"), qPrintable(r.out));
        QCOMPARE(slurp(copy), slurp(written));
        QVERIFY(!slurp(copy).isEmpty());
        QVERIFY(!QFile::exists(old));
        QCOMPARE(namesIn(ext), (QStringList{QFileInfo(copy).fileName(), "leia-me.txt"}));
        QCOMPARE(readOrFailure(o->name, kLastRun),
                 QStringLiteral("1|%1|%2|-|copiada e conferida: %3").arg(written).arg(QFileInfo(written).size()).arg(copy));

        // A second folder under a file: nothing can be written there.
        spit(elsewhere.path() + "/arquivo", "x");
        const Run failed = tool("qx-backup", {"--config", o->ini(), "--copia-externa", elsewhere.path() + "/arquivo/externo/"});
        QCOMPARE(failed.code, 1);
        QVERIFY2(failed.err.contains("a cópia externa em"), qPrintable(failed.err));
        const QString row = readOrFailure(o->name, kLastRun);
        QVERIFY2(row.startsWith("1|" + failed.out.section(u'\n', 0, 0) + "|") && row.contains("|falhou: "), qPrintable(row));
    }
};

QTEST_GUILESS_MAIN(TestNightlyBackup)
#include "test_nightly_backup.moc"
