// The program under hostile conditions: text the database cannot hold, a database file
// moved or replaced while it runs, a full disk, a configuration file of another owner,
// a start-up that could not finish, and where its windows open.
#include "common/IniFile.h"
#include "tests/Fixture.h"
#include "windows/U_Rede.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QScreen>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using db::State;
using ui::Prompt;

namespace {

const QString kFailure = QStringLiteral("Ocorreu um erro na gravação dos dados");

using keys::typeText;

// What an upper-case edit over an ISO8859_1 column must show after the text is typed.
QString expectedShown(const QString& typed)
{
    QString out;
    for (char32_t cp : typed.toUcs4()) {
        if (cp > 0xFF) continue; // refused as typed
        const QString ch = QString::fromUcs4(&cp, 1);
        const QString up = ch.toUpper();
        out += ui::storable(up) ? up : ch;
    }
    return out;
}

bool centred(const QWidget* w)
{
    const QPoint c = w->screen()->availableGeometry().center();
    const QPoint m = w->frameGeometry().center();
    return std::abs(c.x() - m.x()) <= 1 && std::abs(c.y() - m.y()) <= 1;
}

} // namespace

class TestReliability : public QObject {
    Q_OBJECT

    static std::unique_ptr<ProgramRun> start(const QString& caminho, const QStringList& options = {"INICIARABERTO=T"},
                                             bool reachable = true)
    {
        return std::make_unique<ProgramRun>(Config(caminho).options(options), reachable ? Wait::Exposed : Wait::Nothing);
    }

    // Novo, a name typed into NOME, Salvar.
    static void saveNamed(TF_Principal& w, const QString& name)
    {
        w.BitBtn1->click();
        w.DBEdit1->setFocus();
        typeText(name);
        w.BitBtn5->click();
    }

private slots:
    void init()
    {
        ui::setEnding(false);
        ui::setInterrupted(false);
    }

    // Whatever is typed, what is stored is what the edit showed: a character the column
    // cannot store is refused as it is typed, never turned into '?' on its way.
    void typedTexts_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("typed");
        const QList<QPair<const char*, QString>> texts = {
            {"Latin-1 accents", QStringLiteral("joão ção é ñ ü")},
            {"small letters without a Latin-1 capital", QStringLiteral("ÿ µ ß")},
            {"euro sign", QStringLiteral("€uro 10")},
            {"Polish letters", QStringLiteral("Łódź")},
            {"CJK", QStringLiteral("漢字 ção")},
            {"emoji", QStringLiteral("car 😀 ok")},
            {"combining accent", QStringLiteral("Jose\u0301")},
            {"all of them", QStringLiteral("Łódź €uro 漢字 ção")},
            {"question mark typed", QStringLiteral("quem?")},
        };
        for (const char* edit : {"NOME", "VEICULO"})
            for (const auto& [name, text] : texts)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(edit, name))) << QString(edit) << text;
    }
    void typedTexts()
    {
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        TestDb db(0);
        auto p = start(db.folder(), {"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T"});
        TF_Principal& w = p->w();
        ScriptedPrompter script;
        ui::DBEdit* target = edit == u"NOME" ? w.DBEdit1 : w.DBEdit2;
        w.BitBtn1->click();
        target->setFocus();
        typeText(typed);
        const QString shown = target->text();
        QCOMPARE(shown, expectedShown(typed));
        w.BitBtn5->click();
        QVERIFY2(script.shown.isEmpty(), qPrintable(script.unexpected.join(" | ")));
        QCOMPARE(p->dm().IB_CARROS.state(), State::Browse);
        const QString stored = readOnOtherConnection(db.path(), "select " + edit + " from CARROS");
        QCOMPARE(stored, shown);

        // The search finds the stored text itself, and refuses what it could only change.
        if (edit != u"NOME") return;
        script.then(Prompt::Input, 1, shown);
        w.ComboBox1->setCurrentText("NOME");
        w.BitBtn4->click();
        QCOMPARE(p->dm().IB_CARROS.recordCount(), 1);
        if (ui::storable(typed)) return;
        script.then(Prompt::Input, 1, typed).then(Prompt::Error);
        w.BitBtn4->click();
        QCOMPARE(script.pending(), 0);
        QVERIFY2(script.shown.last().text.contains("não pode guardar"), qPrintable(script.shown.last().text));
    }

    // The file at the configured path is no longer the one opened: the save fails and says why,
    // and the file now at the path is not written.
    void databaseFileMovedAway_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("replaced by a copy") << true;
        QTest::newRow("removed") << false;
    }
    void databaseFileMovedAway()
    {
        QFETCH(bool, replaced);
        TestDb db(3);
        auto p = start(db.folder(), {"INICIARABERTO=T", "CAMPOESCRITORIO=T", "CAMPOSERVICO=T"});
        TF_Principal& w = p->w();
        const QString moved = db.path() + ".movido";
        QVERIFY(QFile::rename(db.path(), moved));
        QByteArray copy;
        if (replaced) {
            QVERIFY(QFile::copy(moved, db.path()));
            copy = slurp(db.path());
        }
        ScriptedPrompter script;
        script.then(Prompt::Message);
        saveNamed(w, "PERDIDO");
        QCOMPARE(script.pending(), 0);
        QCOMPARE(script.shown.last().text, kFailure);
        QVERIFY2(script.shown.last().detail.contains("movido, substituído ou removido"),
                 qPrintable(script.shown.last().detail));
        // The failure path rolled back; what was typed is back in the form.
        QCOMPARE(p->dm().IB_CARROS.state(), State::Insert);
        QCOMPARE(w.DBEdit1->text(), "PERDIDO");
        if (replaced) QCOMPARE(slurp(db.path()), copy);
        else QVERIFY(!QFile::exists(db.path()));

        // Deleting is refused the same way.
        w.BitBtn6->click();
        p->dm().IB_CARROS.open();
        script.then(Prompt::Confirm, 1).then(Prompt::Error);
        w.BitBtn3->click();
        QCOMPARE(script.pending(), 0);
        QVERIFY(script.shown.last().text.contains("movido, substituído ou removido"));

        // So are the registers' saves and deletions.
        script.then(Prompt::Message);
        w.BitBtn11->click();
        p->dm().IB_DESPACHANTESDESPACHANTE->setAsString("PERDIDO");
        w.BitBtn15->click();
        QCOMPARE(script.pending(), 0);
        QCOMPARE(script.shown.last().text, kFailure);
        QVERIFY2(script.shown.last().detail.contains("movido, substituído ou removido"),
                 qPrintable(script.shown.last().detail));
        QCOMPARE(p->dm().IB_DESPACHANTES.state(), State::Insert);
        QCOMPARE(p->dm().IB_DESPACHANTESDESPACHANTE->asString(), "PERDIDO");
        QVERIFY(p->dm().IB_SERVICOS.isOpen() && p->dm().IB_SERVICOS.recordCount() > 0);
        script.then(Prompt::Confirm, 1).then(Prompt::Error);
        w.BitBtn20->click();
        QCOMPARE(script.pending(), 0);
        QVERIFY(script.shown.last().text.contains("movido, substituído ou removido"));
        p.reset();
        if (replaced) QCOMPARE(slurp(db.path()), copy);
    }

    // A full disk: the failure box keeps its text and names the engine's reason.
    void diskFull()
    {
        if (::geteuid() != 0) QSKIP("mounting a small tmpfs needs root");
        QTemporaryDir mnt;
        if (::mount("tmpfs", QFile::encodeName(mnt.path()).constData(), "tmpfs", 0, "size=3m") != 0)
            QSKIP(qPrintable(QStringLiteral("no tmpfs could be mounted: %1").arg(QString::fromLocal8Bit(strerror(errno)))));
        struct Unmount {
            QString path;
            ~Unmount() { ::umount2(QFile::encodeName(path).constData(), MNT_DETACH); }
        } unmount{mnt.path()};
        const QString path = mnt.path() + "/BD.GDB";
        {
            TestDb db(0);
            QVERIFY(QFile::copy(db.path(), path));
        }
        // Another workstation fills the disk with vehicles, committed, until the file can grow no
        // more: in batches, then one by one, so that what a failed batch leaves free is taken too.
        {
            schema::Session other(path);
            auto insert = [&](int rows) {
                db::executeImmediate(&other.transaction,
                                     QStringLiteral("execute block as declare i integer = 0; begin while (i < %1) do begin "
                                                    "insert into CARROS (ID, NOME) values (gen_id(CARROS_K, 1), '%2'); "
                                                    "i = i + 1; end end")
                                         .arg(rows)
                                         .arg(QString(60, u'X')));
                other.transaction.commitRetaining();
            };
            for (int rows : {500, 1}) {
                bool full = false;
                for (int i = 0; i < 2000 && !full; ++i) {
                    try {
                        insert(rows);
                    } catch (const db::Error&) {
                        full = true;
                    }
                }
                QVERIFY2(full, "the disk never filled");
            }
            try {
                other.transaction.rollback();
                other.database.close();
            } catch (const db::Error&) {
            }
        }
        auto p = start(mnt.path() + '/');
        TF_Principal& w = p->w();
        QVERIFY(p->dm().IBDatabase1.connected());
        ScriptedPrompter script;
        const QString longName(60, u'N');
        script.then(Prompt::Message); // one save, sooner or later, cannot be written
        for (int i = 0; i < 50 && script.shown.isEmpty(); ++i) saveNamed(w, longName);
        QVERIFY2(!script.shown.isEmpty(), "50 saves went through on a full disk");
        QCOMPARE(script.shown.last().text, kFailure);
        const QString detail = script.shown.last().detail;
        QVERIFY2(detail.contains("space", Qt::CaseInsensitive) || detail.contains("write", Qt::CaseInsensitive),
                 qPrintable(detail));
        p.reset();
    }

    // A rewrite of the configuration file keeps its mode, owner and group.
    void configurationKeepsModeAndOwner_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner"); // the file belongs to another user (root only)
        QTest::newRow("664") << 0664 << false;
        QTest::newRow("600") << 0600 << false;
        QTest::newRow("640 of another user") << 0640 << true;
        QTest::newRow("444 rewritten by root") << 0444 << true;
        QTest::newRow("2664 of another user") << 02664 << true;
    }
    void configurationKeepsModeAndOwner()
    {
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        const bool root = ::geteuid() == 0;
        if ((otherOwner || (mode & 0200) == 0) && !root) QSKIP("giving the file to another user needs root");
        QTemporaryDir d;
        const QString path = d.path() + "/corvantaCFG.ini";
        spit(path, "[REDE]\r\nCAMINHO=/x/\r\n");
        const uid_t uid = otherOwner ? 4321 : ::geteuid();
        const gid_t gid = otherOwner ? 4322 : ::getegid();
        if (otherOwner) QCOMPARE(::chown(QFile::encodeName(path).constData(), uid, gid), 0);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);

        ini::write(path, "REDE", "CAMINHO", "/y/");
        ini::write(path, "DADOS", "VERSAO", "01.00.02.06"); // a new section too

        QCOMPARE(ini::read(path, "REDE", "CAMINHO"), QString("/y/"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(st.st_uid, uid);
        QCOMPARE(st.st_gid, gid);
        QCOMPARE(QDir(d.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"corvantaCFG.ini"});
    }

    // A read-only configuration file whose keys are missing: the failed write's box, then the
    // window as it was made (the sequence stopped there): the creation states of the buttons.
    void startThatCouldNotFinish()
    {
        auto run = ProgramRun::unstarted();
        const QString path = run->ini();
        spit(path, "[OPCOES]\r\nINICIARABERTO=T\r\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        // Root writes a read-only file all the same: for root the folder is made read-only
        // (a small tmpfs mounted again read-only).
        struct Unmount {
            QByteArray path;
            ~Unmount()
            {
                if (!path.isEmpty()) ::umount2(path.constData(), MNT_DETACH);
            }
        } unmount;
        if (::geteuid() == 0) {
            const QByteArray folder = QFile::encodeName(run->folder());
            if (::mount("tmpfs", folder.constData(), "tmpfs", 0, "size=64k") != 0) QSKIP("no tmpfs could be mounted");
            unmount.path = folder;
            spit(path, "[OPCOES]\r\nINICIARABERTO=T\r\n");
            if (::mount("tmpfs", folder.constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0)
                QSKIP("the tmpfs could not be made read-only");
        }
        ScriptedPrompter script;
        script.then(Prompt::Error);
        run->start(Wait::Nothing);
        auto endFirst = qScopeGuard([&] { run->end(); }); // the program ends before its folder is unmounted
        QCOMPARE(script.pending(), 0);
        TF_Principal& w = run->w();
        QVERIFY(!run->dm().IBDatabase1.connected());
        for (QWidget* b : std::initializer_list<QWidget*>{w.BitBtn1, w.DBGrid1, w.BitBtn4, w.BitBtn7, w.BitBtn8, w.BitBtn11,
                                                          w.DBGrid2, w.BitBtn17, w.DBGrid3, w.ComboBox1, w.DBEdit1})
            QVERIFY2(b->isEnabled() && b->isEnabledTo(&w), qPrintable(b->objectName()));
        for (QWidget* b : std::initializer_list<QWidget*>{w.BitBtn2, w.BitBtn3, w.BitBtn5, w.BitBtn6, w.BitBtn12, w.BitBtn14,
                                                          w.BitBtn15, w.BitBtn13, w.BitBtn18, w.BitBtn20, w.BitBtn16, w.BitBtn19})
            QVERIFY2(!b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(w.SpeedButton1->isEnabled());
    }

    // Without a window manager nothing places a window: the location window opens centred
    // on its screen, and its path box keeps the engine's reason for the failed connection.
    void locationWindowCentredWithTheReason()
    {
        QTemporaryDir nowhere;
        ScriptedPrompter script;
        bool wasCentred = false;
        QString tip, text;
        script.thenWindow([&](QDialog* d) {
            auto* rede = static_cast<TF_Rede*>(d);
            wasCentred = centred(rede);
            tip = rede->Edit1->toolTip();
            text = rede->Edit1->text();
            rede->BitBtn2->click();
        });
        auto p = start(nowhere.path() + "/nada/", {}, false);
        QCOMPARE(script.pending(), 0);
        QVERIFY(wasCentred);
        QCOMPARE(text, nowhere.path() + "/nada/");
        QVERIFY2(tip.contains("nada/BD.GDB") || tip.contains("No such file"), qPrintable(tip));
    }

    void modalWindowsCentred()
    {
        QWidget parent;
        parent.setGeometry(0, 0, 200, 100);
        parent.show();
        QDialog d(&parent);
        d.setFixedSize(321, 123);
        ScriptedPrompter script;
        bool wasCentred = false;
        script.thenWindow([&](QDialog* w) { wasCentred = centred(w); });
        ui::showModal(&d);
        QVERIFY(wasCentred);
    }
};

QTEST_MAIN(TestReliability)
#include "test_reliability.moc"
