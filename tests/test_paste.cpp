// Text that is pasted or dropped passes the rules of typed text: in the data edits (upper case
// where typing gives it, no control character, nothing the column cannot hold, the column's
// length) and in the folder boxes (nothing the configuration file cannot hold). What is stored
// is what the box showed, or the paste is refused and the box keeps what it showed.
//
// Control characters at the two ends of what is pasted (the line break a copied line brings)
// are dropped; one inside it (a tab between two words, a second line) refuses the paste.
#include "common/Configuracao.h"
#include "common/IniFile.h"
#include "tests/Fixture.h"
#include "windows/U_Backup.h"
#include "windows/U_Rede.h"
#include "windows/U_configuracoes.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>

using ui::Prompt;

namespace {

const QString kRefused = QStringLiteral("<refused>");
const QString kLong = QStringLiteral("ABCDEFGHIJ").repeated(8);

// Puts the text into the box as a user does: Ctrl+V from the clipboard, or dropped on it.
void paste(QLineEdit* box, const QString& text, const QString& how)
{
    if (how == u"drop") {
        QMimeData data;
        data.setText(text);
        const QPointF at(box->width() - 2, box->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        QDragMoveEvent move(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
        return;
    }
    QApplication::clipboard()->setText(text);
    box->setFocus();
    box->end(false);
    QTest::keySequence(box, QKeySequence::Paste);
}

// Typed into the box, one key per character, as a keyboard gives them.
void typeInto(QWidget* box, const QString& text)
{
    for (char32_t cp : text.toUcs4()) {
        const QString ch = QString::fromUcs4(&cp, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
        QApplication::sendEvent(box, &press);
        QApplication::sendEvent(box, &release);
    }
}

// What an upper-case edit over a column of `size` shows after `typed` then `pasted`.
QString expectedInEdit(const QString& expected, int size)
{
    return expected == kRefused ? expected : expected.left(size);
}

} // namespace

class TestPaste : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        ui::setEnding(false);
        ui::setInterrupted(false);
    }

    // The same texts into the vehicle's name, an office's name and a service's description in
    // its grid cell (each an upper-case edit), pasted and dropped; then saved.
    void dataEdits_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("typed");  // typed before the paste
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");  // kRefused: the edit keeps what was typed
        const struct {
            const char* name;
            QString pasted, shown;
        } texts[] = {
            {"lower case", QStringLiteral("joão da silva"), QStringLiteral("JOÃO DA SILVA")},
            {"a copied line's line break", QStringLiteral("joão da silva\n"), QStringLiteral("JOÃO DA SILVA")},
            {"CR LF around", QStringLiteral("\r\njoão\r\n"), QStringLiteral("JOÃO")},
            {"a cell's tab at the end", QStringLiteral("maria\t"), QStringLiteral("MARIA")},
            {"C1 control at the end", QStringLiteral("maria\u0085"), QStringLiteral("MARIA")},
            {"tab inside", QStringLiteral("joão\tda silva"), kRefused},
            {"two lines", QStringLiteral("joao\tda silva\nsegunda linha"), kRefused},
            {"control character inside", QStringLiteral("jo\u0001ão"), kRefused},
            {"DEL inside", QStringLiteral("ana\u007fbela"), kRefused},
            {"outside Latin-1", QStringLiteral("Łódź"), kRefused},
            {"euro sign", QStringLiteral("10 €"), kRefused},
            {"emoji", QStringLiteral("carro 😀"), kRefused},
            {"small letters without a Latin-1 capital", QStringLiteral("ÿ µ ß"), QStringLiteral("ÿ µ SS")},
            {"over-long", kLong.toLower(), kLong},
        };
        for (const char* target : {"NOME", "DESPACHANTE", "SERVICO"})
            for (const auto& t : texts)
                QTest::newRow(qPrintable(QStringLiteral("%1, pasted: %2").arg(target, t.name)))
                    << target << "paste" << QString() << t.pasted << t.shown;
        for (const char* target : {"NOME", "DESPACHANTE"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, dropped: two lines").arg(target)))
                << target << "drop" << QString() << QStringLiteral("joao\nsilva") << kRefused;
            QTest::newRow(qPrintable(QStringLiteral("%1, dropped: lower case and a line break").arg(target)))
                << target << "drop" << QString() << QStringLiteral("josé\n") << QStringLiteral("JOSÉ");
        }
        QTest::newRow("NOME, pasted after typing") << "NOME" << "paste" << QStringLiteral("sr. ")
                                                   << QStringLiteral("joão\r\n") << QStringLiteral("SR. JOÃO");
        QTest::newRow("NOME, refused after typing") << "NOME" << "paste" << QStringLiteral("sr. ")
                                                    << QStringLiteral("a\tb") << kRefused;
    }
    void dataEdits()
    {
        QFETCH(QString, target);
        QFETCH(QString, how);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        TestDb db(3);
        ProgramRun run(Config(db.folder()).options(allRegisters("F")));
        TF_Principal& w = run.w();
        TDM& dm = run.dm();
        ScriptedPrompter script;
        QLineEdit* box = nullptr;
        QString table, id;
        int size = 0;
        if (target == u"NOME") {
            w.BitBtn1->click();
            box = w.DBEdit1;
            table = "CARROS";
            size = 62;
        } else if (target == u"DESPACHANTE") {
            w.PageControl1->setCurrentWidget(w.TabSheet3);
            w.BitBtn11->click();
            box = w.DBEdit10;
            table = "DESPACHANTES";
            size = 60;
        } else {
            w.PageControl1->setCurrentWidget(w.TabSheet4);
            ui::DBGrid* g = w.DBGrid3;
            g->setCurrentIndex(g->model()->index(1, 0));
            id = dm.IB_SERVICOSID->asString();
            g->setFocus();
            QTest::keyClick(g, Qt::Key_F2);
            box = g->openCellEditor();
            QVERIFY(box);
            box->selectAll();
            box->del(); // the cell emptied, as a user does before pasting
            table = "SERVICOS";
            size = 40;
        }
        box->setFocus();
        typeInto(box, typed);
        const QString before = box->text();
        paste(box, pasted, how);
        const QString expected = expectedInEdit(shown, size);
        QCOMPARE(box->text(), expected == kRefused ? before : expected);
        const QString onScreen = box->text();

        if (target == u"NOME") w.BitBtn5->click();
        else if (target == u"DESPACHANTE") w.BitBtn15->click();
        else w.BitBtn16->click();
        QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(" | ")));
        const QString column = target == u"SERVICO" ? "SERVICO" : target;
        const QString where = id.isEmpty() ? "ID = (select max(ID) from " + table + ")" : "ID = " + id;
        const QString stored = readOnOtherConnection(db.path(), "select " + column + " from " + table + " where " + where);
        QCOMPARE(stored, onScreen.isEmpty() ? QString("<null>") : onScreen);
    }

    // The settings window's folder boxes: refused as typed and as pasted is what the configuration
    // file cannot hold; what is stored is what was shown (without the blanks at its ends).
    void settingsFolders_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // kRefused: the box keeps the configured folder
        QTest::newRow("pasted with its line break") << "paste" << QStringLiteral("/srv/Cópias/\n") << QStringLiteral("/srv/Cópias/");
        QTest::newRow("pasted with a tab before") << "paste" << QStringLiteral("\t/srv/bck/ ") << QStringLiteral("/srv/bck/ ");
        QTest::newRow("euro sign: Windows-1252 holds it") << "paste" << QStringLiteral("/srv/Cópias €/") << QStringLiteral("/srv/Cópias €/");
        QTest::newRow("pasted outside Windows-1252") << "paste" << QStringLiteral("/srv/Łódź€/") << kRefused;
        QTest::newRow("pasted with a line inside") << "paste" << QStringLiteral("/srv/a\nCAMINHO=/b/") << kRefused;
        QTest::newRow("dropped outside Windows-1252") << "drop" << QStringLiteral("/srv/漢字/") << kRefused;
        // Typed, the characters the file cannot hold are refused one by one.
        QTest::newRow("typed: the issue's folder") << "type" << QStringLiteral("/srv/Łódź€/") << QStringLiteral("/srv/ód€/");
    }
    void settingsFolders()
    {
        QFETCH(QString, how);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TestDb db(0);
        const QString configured = "/srv/configurado/";
        ProgramRun run(Config(db.folder()).destino(configured).options(allRegisters("F")));
        ScriptedPrompter script;
        QString onScreen;
        script.thenWindow([&](QDialog* d) {
            auto* f = static_cast<TF_configuracoes*>(d);
            f->Edit2->setFocus();
            f->Edit2->selectAll();
            if (how == u"type") {
                f->Edit2->del();
                typeInto(f->Edit2, text);
            } else {
                f->Edit2->del();
                paste(f->Edit2, text, how);
            }
            onScreen = f->Edit2->text();
            if (shown == kRefused) QCOMPARE(onScreen, QString());
            else QCOMPARE(onScreen, shown);
            if (onScreen.isEmpty()) f->Edit2->setText(configured); // nothing to save in its place
            script.then(Prompt::Message); // saved
            f->BitBtn1->click();
        });
        run.w().SpeedButton2->click();
        QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join(" | ")));
        const QString stored = ini::read(run.ini(), "REDE", "DESTINO_BACKUP");
        QCOMPARE(stored, onScreen.isEmpty() ? configured : config::trimmedFolder(onScreen));
        QCOMPARE(run.w().Configuracao.DestinoBackup, stored);
    }

    // The backup window's destination box: what it shows is where the archive goes.
    void backupDestination()
    {
        TestDb db(2);
        QTemporaryDir out;
        ProgramRun run(Config(db.folder()).origem(db.folder()).destino(out.path() + "/x/").options(allRegisters("F")));
        ScriptedPrompter script;
        QString shown;
        script.thenWindow([&](QDialog* d) {
            auto* f = static_cast<TF_Backup*>(d);
            f->Edit2->selectAll();
            f->Edit2->del();
            paste(f->Edit2, out.path() + "/Łódź/", "paste");
            QCOMPARE(f->Edit2->text(), QString()); // refused
            paste(f->Edit2, out.path() + QStringLiteral("/Cópias €/\r\n"), "paste");
            shown = f->Edit2->text();
            QCOMPARE(shown, out.path() + QStringLiteral("/Cópias €/"));
            script.then(Prompt::Message);
            f->BitBtn1->click();
        });
        run.w().SpeedButton4->click();
        QCOMPARE(script.shown.value(1).text, "Backup efetuado com sucesso");
        QCOMPARE(QFileInfo(run.program().F_Backup->lastArchive()).absolutePath() + u'/', shown);
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Cópias €")});
    }

    // The location window stores its text exactly as shown: what the file cannot hold is refused.
    void locationFolder_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a line break pasted with it") << QStringLiteral("/srv/bd/\n") << QStringLiteral("/srv/bd/");
        QTest::newRow("outside Windows-1252") << QStringLiteral("/srv/Łódź/") << QString();
        QTest::newRow("a second line") << QStringLiteral("/srv/bd/\n[REDE]") << QString();
    }
    void locationFolder()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, stored);
        ScriptedPrompter script;
        script.thenWindow([&](QDialog* d) {
            auto* f = static_cast<TF_Rede*>(d);
            f->Edit1->selectAll();
            f->Edit1->del();
            paste(f->Edit1, pasted, "paste");
            QCOMPARE(f->Edit1->text(), stored);
            script.then(Prompt::Message);
            f->BitBtn1->click();
        });
        ProgramRun run(Config("/nao/existe/").options(allRegisters("F")), false);
        QCOMPARE(script.pending(), 0);
        QCOMPARE(ini::read(run.ini(), "REDE", "CAMINHO"), stored);
        QVERIFY(!slurp(run.ini()).contains("?"));
    }

    // The file itself refuses a value it would give back as another text, and is left as it was.
    void configurationFileRefusesWhatItCannotHold_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("outside Windows-1252") << QStringLiteral("/srv/Łódź/");
        QTest::newRow("a line break") << QStringLiteral("/srv/a\nCAMINHO=/b/");
        QTest::newRow("a carriage return") << QStringLiteral("/srv/a\r");
    }
    void configurationFileRefusesWhatItCannotHold()
    {
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString file = dir.path() + "/cfg.ini";
        const QByteArray before = "[REDE]\r\nCAMINHO=/dados/\r\n";
        spit(file, before);
        QVERIFY_THROWS_EXCEPTION(ini::WriteError, ini::write(file, "REDE", "CAMINHO", value));
        QCOMPARE(slurp(file), before);
    }

    // The folder check trims blanks and control characters at both ends, no more.
    void folderTrim_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("trimmed");
        QTest::newRow("blanks and a tab") << QStringLiteral(" \t/srv/bck/  ") << QStringLiteral("/srv/bck/");
        QTest::newRow("control characters") << QStringLiteral("\u0001/srv/bck/\u007f\u0085") << QStringLiteral("/srv/bck/");
        QTest::newRow("line breaks") << QStringLiteral("\r\n/srv/bck/\r\n") << QStringLiteral("/srv/bck/");
        QTest::newRow("inside kept") << QStringLiteral("/srv/a b\tc/") << QStringLiteral("/srv/a b\tc/");
        QTest::newRow("only controls") << QStringLiteral("\u0001\u0002") << QString();
    }
    void folderTrim()
    {
        QFETCH(QString, text);
        QFETCH(QString, trimmed);
        QCOMPARE(config::trimmedFolder(text), trimmed);
        QCOMPARE(config::isFolderText(text), trimmed.endsWith(u'/'));
    }
};

QTEST_MAIN(TestPaste)
#include "test_paste.moc"
