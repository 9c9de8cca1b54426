#include "data/SafeCopy.h"
#include "tests/Fixture.h"
#include "tests/TestServer.h"
#include "tests/ZipReader.h"
#include "windows/U_Backup.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>

#include <atomic>
#include <mutex>
#include <sys/mount.h>
#include <thread>

using ui::Prompt;

namespace {

const QString kOk = QStringLiteral("Backup efetuado com sucesso");
const QString kDestino = QStringLiteral("Termine o DESTINO com o simbolo \"\\\" se for local ou \"/\" se for em rede!");
const QString kOrigem = QStringLiteral("Erro - Banco de dados não encontrado no caminho de ORIGEM");
const QString kErro = QStringLiteral("Erro ao efetuar o Backup para o DESTINO especificado!");

// Every row of the four tables, each as its columns' texts, in key order.
QStringList allRows(const QString& path)
{
    QStringList out;
    schema::Session s(path);
    for (const char* sql : {"select * from CARROS order by ID", "select * from DESPACHANTES order by ID",
                            "select * from SERVICOS order by ID", "select * from GERAIS"}) {
        db::Statement st;
        st.prepare(&s.transaction, QString::fromLatin1(sql));
        db::Cursor rs = st.openCursor(&s.transaction, {});
        std::vector<unsigned char> row(st.output().length);
        while (rs.fetch(row.data())) {
            QStringList cols;
            for (const db::Column& c : st.output().columns) cols << db::decode(c, row.data()).asText();
            out << QString::fromLatin1(sql).section(u' ', 3, 3) + u':' + cols.join(u'|');
        }
        rs.close();
        st.release();
    }
    s.transaction.commit();
    s.database.close();
    return out;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QString gfix()
{
    for (const char* name : {"gfix", "gfix-fb"})
        if (QProcess::execute(QStringLiteral("sh"), {"-c", QStringLiteral("command -v %1 >/dev/null").arg(name)}) == 0)
            return QString::fromLatin1(name);
    return {};
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

    FixedClock clock{QDateTime(QDate(2025, 2, 1), QTime(9, 5, 3))};
    std::unique_ptr<TestDb> db;
    std::unique_ptr<ProgramRun> run;

    // The program over a fresh database, its configuration naming the database's folder as the
    // origin and dest() as the destination, a folder in the program's own.
    TF_Principal& start(int vehicles, const QString& caminhoPrefix = {})
    {
        run = ProgramRun::unstarted();
        db = std::make_unique<TestDb>(vehicles);
        Config(caminhoPrefix + db->folder()).origem(db->folder()).destino(dest()).option("INICIARABERTO=T").writeTo(run->folder());
        run->start(Wait::Nothing);
        return run->w();
    }
    TF_Backup& backup() { return *run->program().F_Backup; }
    QString dest(const QString& sub = {}) { return run->folder() + "Copias/" + sub; }

    // Opens the backup window from the toolbar and lets `act` work in it.
    void openBackup(ScriptedPrompter& script, std::function<void(TF_Backup&)> act)
    {
        inWindow(script, run->w().SpeedButton4, std::move(act));
    }

    // The archive's one entry unpacked beside it.
    QString unpack(const QString& archive)
    {
        const QString to = archive + ".GDB";
        QString err;
        if (!zipw::extract(archive, "BD.GDB", to, &err)) qWarning("%s", qPrintable(err));
        return to;
    }

private slots:
    void init()
    {
        ui::setEnding(false);
        Clock::setInstance(&clock);
    }
    void cleanup()
    {
        run.reset();
        Clock::setInstance(nullptr);
    }

    // The archive path from one clock reading, a destination several levels deep created whole,
    // exactly one deflated entry "BD.GDB", and the unpacked file the same database row for row.
    void archiveHoldsTheDatabase()
    {
        start(25);
        const QString deep = dest("a/b/c/");
        ScriptedPrompter script;
        openBackup(script, [&](TF_Backup& f) {
            QCOMPARE(f.Edit1->text(), db->folder());
            QCOMPARE(f.Edit2->text(), dest()); // as configured, letters as they are
            QVERIFY(!f.Edit1->isEnabled());
            f.Edit2->setText("  " + deep); // blanks before, final "/": passes, built without them
            script.then(Prompt::Message);
            f.BitBtn1->click();
            QCOMPARE(f.ProgressBar1->value(), 0);
        });
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[1].text, kOk);
        const QString archive = deep + "bd01022025-090503.zip";
        QCOMPARE(filesIn(deep), QStringList{"bd01022025-090503.zip"});
        QCOMPARE(backup().lastArchive(), archive);

        const QList<zipw::EntryInfo> e = zipw::entries(archive);
        QCOMPARE(e.size(), 1);
        QCOMPARE(e[0].name, "BD.GDB");
        QCOMPARE(e[0].method, 8);
        QCOMPARE(e[0].size, QFileInfo(db->path()).size());
        QVERIFY(e[0].compressedSize < e[0].size / 4);
        QProcess unzip;
        unzip.start("unzip", {"-l", archive});
        QVERIFY(unzip.waitForFinished(20000));
        QVERIFY2(unzip.readAllStandardOutput().contains(" BD.GDB\n"), "unzip -l does not list BD.GDB alone");
        QCOMPARE(unzip.exitCode(), 0);

        const QString copy = unpack(archive);
        QCOMPARE(safecopy::fileState(copy), safecopy::FileState::Normal);
        QCOMPARE(safecopy::fileState(db->path()), safecopy::FileState::Normal); // the freeze ended
        QVERIFY(!QFile::exists(db->path() + ".delta"));
        const QStringList rows = allRows(copy);
        QCOMPARE(rows.size(), 25 + 6 + 8 + 1);
        QCOMPARE(rows, allRows(db->path()));
    }

    // The destination is checked before the origin; nothing is written when either fails.
    void foldersCheckedInOrder_data()
    {
        QTest::addColumn<QString>("origem");
        QTest::addColumn<QString>("destino");
        QTest::addColumn<QString>("shown");
        QTest::newRow("both wrong: destination first") << "/nao/existe" << "/tmp/sem-barra" << kDestino;
        QTest::newRow("empty destination") << "<db>" << "   " << kDestino;
        QTest::newRow("destination without separator") << "<db>" << "<dest>x" << kDestino;
        QTest::newRow("origin without separator") << "<db-no-sep>" << "<dest>" << kOrigem;
        QTest::newRow("no database in origin") << "/nao/existe/" << "<dest>" << kOrigem;
    }
    void foldersCheckedInOrder()
    {
        QFETCH(QString, origem);
        QFETCH(QString, destino);
        QFETCH(QString, shown);
        start(0);
        QString o = origem, d = destino;
        o.replace("<db-no-sep>", db->folder().chopped(1)).replace("<db>", db->folder());
        d.replace("<dest>", dest());
        ScriptedPrompter script;
        openBackup(script, [&](TF_Backup& f) {
            f.Edit1->setText(o); // as the configuration would show it
            f.Edit2->setText(d);
            script.then(Prompt::Message);
            f.BitBtn1->click();
        });
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[1].text, shown);
        QVERIFY(!QDir(dest()).exists());
        QVERIFY(!QFile::exists("/tmp/sem-barrabd01022025-090503.zip"));
    }

    // Two backups in one second and one showing: the first archive is kept as it was, the second
    // takes the next free name; each bar runs forward from 0 to 100 and ends at 0.
    void twoBackupsInOneShowing()
    {
        start(40);
        QList<QList<int>> runs;
        ScriptedPrompter script;
        QByteArray first;
        openBackup(script, [&](TF_Backup& f) {
            f.Edit2->setText(dest());
            QList<int> seen;
            QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int v) { seen << v; });
            for (int i = 0; i < 2; ++i) {
                script.then(Prompt::Message);
                f.BitBtn1->click();
                runs << seen;
                seen.clear();
                if (i == 0) first = slurp(dest("bd01022025-090503.zip"));
            }
        });
        QCOMPARE(script.shown.size(), 3);
        QCOMPARE(script.shown[2].text, kOk);
        QCOMPARE(filesIn(dest()), (QStringList{"bd01022025-090503-2.zip", "bd01022025-090503.zip"}));
        QCOMPARE(slurp(dest("bd01022025-090503.zip")), first);
        for (const QString& a : filesIn(dest())) QCOMPARE(allRows(unpack(dest(a))).size(), 40 + 6 + 8 + 1);
        for (const QList<int>& r : runs) {
            QVERIFY2(r.size() >= 3, "no step between empty and full");
            QCOMPARE(r.last(), 0);
            QCOMPARE(r[r.size() - 2], 100);
            for (int i = 1; i < r.size() - 1; ++i) QVERIFY2(r[i] > r[i - 1], "the bar went back");
        }
    }

    // While the archive is written the window answers events, and neither the button, a direct
    // call nor closing the window starts a second backup or ends the showing.
    void busyWindowStartsNoSecondBackup()
    {
        start(40);
        ScriptedPrompter script;
        int checks = 0;
        openBackup(script, [&](TF_Backup& f) {
            f.Edit2->setText(dest());
            f.show();
            QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int v) {
                if (v == 0 || v == 100 || checks) return;
                ++checks;
                QVERIFY(f.running());
                QVERIFY(!f.BitBtn1->isEnabled());
                f.BitBtn1Click();
                f.close();
                f.reject();
                QVERIFY(f.isVisible());
            });
            script.then(Prompt::Message);
            f.BitBtn1->click();
            QVERIFY(!f.running());
            QVERIFY(f.BitBtn1->isEnabled());
            f.done(0);
        });
        QCOMPARE(checks, 1);
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(filesIn(dest()).size(), 1);
    }

    void unwritableDestination()
    {
        start(0);
        spit(run->folder() + "arquivo", "x"); // a file where a folder should be
        ScriptedPrompter script;
        openBackup(script, [&](TF_Backup& f) {
            f.Edit2->setText(run->folder() + "arquivo/sub/");
            script.then(Prompt::Message);
            f.BitBtn1->click();
        });
        QCOMPARE(script.shown.value(1).text, kErro);
        QCOMPARE(safecopy::fileState(db->path()), safecopy::FileState::Normal);
        QCOMPARE(filesIn(run->folder()), QStringList({"arquivo", "corvantaCFG.ini"}));
    }

    // A destination on a file system that fills up: the error, and nothing left behind.
    void fullDisk()
    {
        start(300);
        const QString mnt = run->folder() + "cheio";
        QDir().mkpath(mnt);
        if (::mount("tmpfs", QFile::encodeName(mnt).constData(), "tmpfs", 0, "size=16k") != 0)
            QSKIP("cannot mount a small tmpfs here (not root, or no mount rights in this container)");
        auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(mnt).constData(), MNT_DETACH); });
        ScriptedPrompter script;
        openBackup(script, [&](TF_Backup& f) {
            f.Edit2->setText(mnt + "/");
            script.then(Prompt::Message);
            f.BitBtn1->click();
        });
        QCOMPARE(script.shown.value(1).text, kErro);
        QCOMPARE(filesIn(mnt), QStringList());
        QCOMPARE(safecopy::fileState(db->path()), safecopy::FileState::Normal);
    }

    // One workstation saves vehicles in a loop through a server while the backup runs on the
    // program's connection: the archived file passes a full validation and holds every vehicle
    // committed before the backup began.
    void consistentUnderLoad()
    {
        const QString fix = gfix();
        if (fix.isEmpty()) QSKIP("gfix is not installed (firebird3.0-utils)");
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        TF_Principal& w = start(200, server.prefix());
        QVERIFY(run->dm().IBDatabase1.connected());

        std::atomic<bool> stop{false};
        std::atomic<int> committed{0};
        std::atomic<int> lastId{0};
        QString writerError;
        std::thread writer([&] {
            try {
                schema::Session s(server.prefix() + db->path());
                db::Statement ins, upd;
                ins.prepare(&s.transaction, "insert into CARROS (ID, NOME, PROTOCOLO) values (:ID, :NOME, :ID)");
                upd.prepare(&s.transaction, "update CARROS set NOME = :NOME where ID = :ID");
                for (int id = 100001; !stop.load(); ++id) {
                    const auto v = [id](const QString& n) {
                        return n == u"ID" ? db::Value::ofInt(id) : db::Value::ofText(QStringLiteral("CARGA %1").arg(id));
                    };
                    ins.execute(&s.transaction, ins.inputMessage(v));
                    const auto old = [id](const QString& n) {
                        return n == u"ID" ? db::Value::ofInt(1 + id % 200) : db::Value::ofText(QStringLiteral("MUDOU %1").arg(id));
                    };
                    upd.execute(&s.transaction, upd.inputMessage(old));
                    s.transaction.commitRetaining();
                    lastId.store(id);
                    ++committed;
                }
                ins.release();
                upd.release();
                s.transaction.commit();
                s.database.close();
            } catch (const std::exception& e) {
                writerError = QString::fromUtf8(e.what());
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(committed.load() >= 20 || !writerError.isEmpty(), 20000);

        int before = 0, atStart = 0, during = 0;
        ScriptedPrompter script;
        openBackup(script, [&](TF_Backup& f) {
            f.Edit2->setText(dest());
            // Halfway through the copy the writer must have committed more (bounded wait).
            QObject::connect(f.ProgressBar1, &QProgressBar::valueChanged, &f, [&](int v) {
                if (v < 50 || during) return;
                const int at = committed.load();
                for (int i = 0; i < 500 && committed.load() < at + 5; ++i) QThread::msleep(10);
                during = committed.load() - atStart;
            });
            script.then(Prompt::Message);
            before = lastId.load();
            atStart = committed.load();
            f.BitBtn1->click();
        });
        stop = true;
        writer.join();
        QVERIFY2(writerError.isEmpty(), qPrintable(writerError));
        QCOMPARE(script.shown.value(1).text, kOk);
        QVERIFY2(during > 0, "no vehicle was saved while the file was copied");

        const QStringList archives = filesIn(dest());
        QCOMPARE(archives.size(), 1);
        const QString copy = unpack(dest(archives[0]));
        QProcess v;
        v.start(fix, {"-v", "-full", "-user", "SYSDBA", "-password", "plumbagot", copy});
        QVERIFY(v.waitForFinished(60000));
        const QByteArray out = v.readAllStandardOutput() + v.readAllStandardError();
        QVERIFY2(v.exitCode() == 0 && out.trimmed().isEmpty(), out.constData());
        const int upTo = before;
        QCOMPARE(readOnOtherConnection(copy, QStringLiteral("select count(*) from CARROS where ID between 100001 and %1").arg(upTo)),
                 QString::number(upTo - 100000));
        QCOMPARE(readOnOtherConnection(copy, "select count(*) from CARROS where ID <= 200"), "200");
        Q_UNUSED(w);
    }

    // The freeze goes to the file copied: a connection to another database is not used for it
    // (and that database is left as it was), nor is a missing one; a file already frozen by a
    // live backup is refused rather than copied, and one left frozen by a connection that is
    // gone is ended and copied.
    void freezeReachesTheFileCopied_data()
    {
        QTest::addColumn<QString>("connection");
        QTest::newRow("the program's, same file") << "same";
        QTest::newRow("another database's") << "other";
        QTest::newRow("none") << "none";
    }
    void freezeReachesTheFileCopied()
    {
        QFETCH(QString, connection);
        TestDb source(7), other(2);
        std::unique_ptr<TDM> dm;
        if (connection != u"none") dm = connectedDM(connection == u"same" ? source.path() : other.path());
        QTemporaryDir out;
        safecopy::Request p;
        p.databaseFile = source.path();
        p.folder = out.path() + u'/';
        p.archiveName = [](int n) { return QStringLiteral("c%1.zip").arg(n); };
        p.connection = dm ? &dm->IBDatabase1 : nullptr;
        const QString archive = safecopy::copy(p);
        QCOMPARE(archive, out.path() + "/c1.zip");
        QCOMPARE(safecopy::fileState(source.path()), safecopy::FileState::Normal);
        QCOMPARE(safecopy::fileState(other.path()), safecopy::FileState::Normal);
        QVERIFY(zipw::extract(archive, "BD.GDB", out.path() + "/x.GDB"));
        QCOMPARE(allRows(out.path() + "/x.GDB"), allRows(source.path()));

        {
            safecopy::Freeze live(source.path(), {{source.path(), schema::connectParams()}});
            QVERIFY_THROWS_EXCEPTION(safecopy::Busy, safecopy::copy(p));
            QCOMPARE(safecopy::fileState(source.path()), safecopy::FileState::Frozen);
        }
        QCOMPARE(filesIn(out.path()), QStringList({"c1.zip", "x.GDB"}));
        execOnOtherConnection(source.path(), "alter database begin backup"); // its connection then closed
        QCOMPARE(safecopy::copy(p), out.path() + "/c2.zip");
        QCOMPARE(safecopy::fileState(source.path()), safecopy::FileState::Normal);
        QCOMPARE(safecopy::fileState(other.path()), safecopy::FileState::Normal);
    }

    // The archive name: the clock's one reading, two digits each but the year.
    void archiveNames_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("name");
        QTest::newRow("example") << QDateTime(QDate(2024, 12, 9), QTime(14, 5, 7)) << 1 << "bd09122024-140507.zip";
        QTest::newRow("midnight") << QDateTime(QDate(2025, 1, 1), QTime(0, 0, 0)) << 1 << "bd01012025-000000.zip";
        QTest::newRow("evening, 24-hour") << QDateTime(QDate(2025, 10, 31), QTime(23, 59, 59)) << 1 << "bd31102025-235959.zip";
        QTest::newRow("second in that second") << QDateTime(QDate(2025, 2, 1), QTime(9, 5, 3)) << 2 << "bd01022025-090503-2.zip";
    }
    void archiveNames()
    {
        QFETCH(QDateTime, at);
        QFETCH(int, n);
        QFETCH(QString, name);
        QCOMPARE(TF_Backup::archiveName(at, n), name);
    }
};

QTEST_MAIN(TestBackup)
#include "test_backup.moc"
