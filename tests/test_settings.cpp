/*
 * Tests the settings window and the About window of the program, run over a test database made
 * once in initTestCase. Each test starts a ProgramRun whose configuration file holds the given
 * option lines and folders, then opens the settings window through SpeedButton2 with a
 * ScriptedPrompter. That prompter records every window and box shown and answers each box from the
 * answers queued on it. The test then compares the recorded texts, the file re-read with
 * ini::read, and the main window's Configuracao record and widgets. cleanup drops the run, so
 * start must come first in every test.
 */
#include "common/Funcoes.h"
#include "common/IniFile.h"
#include "tests/Fixture.h"
#include "windows/Sobre.h"
#include "windows/U_configuracoes.h"

#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>

using ui::Prompt;

namespace {

// These texts are compared word for word with what the program shows, so any change to spacing or
// to the \r breaks in kReinicio fails the comparisons.
const QString kOk = QStringLiteral("As alterações foram salvas com sucesso!");
const QString kOkMenosDestino = QStringLiteral("As alterações foram salvas com sucesso com exceção do DESTINO!");
const QString kOrigem = QStringLiteral("Termine a ORIGEM com o simbolo \"\\\" se for local ou \"/\" se for em rede!");
const QString kDestino = QStringLiteral("Termine o DESTINO com o simbolo \"\\\" se for local ou \"/\" se for em rede!");
const QString kReinicio =
    QStringLiteral("As   alterações   nas  Guias\rDESPACHANTES\rSERVIÇOS\rocorrerão somente  após  a\rreinicialização do programa!");

// The boxes in their order, as the flags' keys name them.
const char* const kKeys[7] = {"INICIARABERTO", "CAMPOCOR", "PROTOCOLO_AUTOMATICO", "UM_NOVO_APOS_SALVAR",
                              "CAMPODATA", "CAMPOESCRITORIO", "CAMPOSERVICO"};

// The index order is relied on elsewhere: 1 is the colour box, 5 the office register and 6 the
// service register in restartNoticeOnlyForTheRegisters.
QList<QCheckBox*> boxes(TF_configuracoes& f)
{
    return {f.CheckBox1, f.CheckBox2, f.CheckBox3, f.CheckBox4, f.CheckBox5, f.CheckBox6, f.CheckBox7};
}

// Entry 0 of shown is the settings window's own showing, so the default from = 1 keeps only the
// boxes that followed it.
QStringList texts(const QList<Shown>& shown, int from = 1)
{
    QStringList t;
    for (int i = from; i < shown.size(); ++i) t << shown[i].text;
    return t;
}

// Deletes the configuration file when a given box is shown: the file gone before the read-back.
class DeletingPrompter : public ScriptedPrompter {
public:
    QString when, file;
    ui::Answer ask(QWidget* parent, const ui::Prompt& p) override
    {
        // The file is removed before the scripted answer is given, so it is already gone while
        // that box is up and when the save goes on after it.
        if (p.text == when) QFile::remove(file);
        return ScriptedPrompter::ask(parent, p);
    }
};

// Registered as the "http" handler in aboutWindow, so an opened link is only recorded here. The
// slot is found by its name "open", so renaming it breaks the registration.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& u) { opened << u; }
};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDb> db;
    std::unique_ptr<ProgramRun> run;

    QString ini() const { return run->ini(); }
    // Reads the file afresh each time rather than the main window's record, so it shows what was
    // actually written.
    QString read(const char* section, const char* key) const { return ini::read(ini(), section, key); }

    // The program over the test database, with the given option lines in the file.
    TF_Principal& start(const QStringList& options, const QString& origem = "/opt/corvanta-qx/bd/",
                        const QString& destino = "/opt/corvanta-qx/bck/")
    {
        // These default folders are the values the save tests expect to stay stored when a typed
        // folder fails its check (o0 and d0, and the destination in missingFileIsWrittenAnew).
        run = std::make_unique<ProgramRun>(Config(db->folder()).origem(origem).destino(destino).options(options), Wait::Nothing);
        return run->w();
    }

    void openSettings(ScriptedPrompter& script, std::function<void(TF_configuracoes&)> act)
    {
        // Clicking SpeedButton2 is the path under test; act runs against the window that opens,
        // and every scripted box must be queued inside act before the click that shows it.
        inWindow(script, run->w().SpeedButton2, std::move(act));
    }

private slots:
    void initTestCase() { db = std::make_unique<TestDb>(3); }
    void init() { ui::setEnding(false); }
    void cleanup() { run.reset(); }

    // Each box checked only for a flag of exactly "T"; the folders shown as stored, letters kept.
    void openingShowsTheOptions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QList<bool>>("checked");
        QTest::newRow("flags never saved") << QStringList{} << QList<bool>{0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("all on") << QStringList{"INICIARABERTO=T", "CAMPOCOR=T", "PROTOCOLO_AUTOMATICO=T", "UM_NOVO_APOS_SALVAR=T",
                                               "CAMPODATA=T", "CAMPOESCRITORIO=T", "CAMPOSERVICO=T"}
                                << QList<bool>{1, 1, 1, 1, 1, 1, 1};
        // Traced through the expected row: " T " with blanks still checks its box, so the value is
        // trimmed, while "t", "F" and "TRUE" leave it off. The two flags absent from the list are
        // off as well.
        QTest::newRow("t, F, blanks") << QStringList{"INICIARABERTO=t", "CAMPOCOR=F", "PROTOCOLO_AUTOMATICO= T ",
                                                     "CAMPODATA=TRUE", "CAMPOSERVICO=T"}
                                      << QList<bool>{0, 0, 1, 0, 0, 0, 1};
    }
    void openingShowsTheOptions()
    {
        QFETCH(QStringList, options);
        QFETCH(QList<bool>, checked);
        // The origin's mixed case must come back unchanged, and the destination's leading blanks
        // must not.
        start(options, "/opt/Corvanta-QX/bd/", "  /srv/Copias/");
        ScriptedPrompter script;
        // The second round proves the first closed without saving: it toggled every box and edited
        // Edit1, yet the expected states and folders are the same.
        for (int round = 0; round < 2; ++round) {
            openSettings(script, [&](TF_configuracoes& f) {
                const QList<QCheckBox*> b = boxes(f);
                for (int i = 0; i < 7; ++i) QVERIFY2(b[i]->isChecked() == checked[i], kKeys[i]);
                QCOMPARE(f.Edit1->text(), "/opt/Corvanta-QX/bd/");
                QCOMPARE(f.Edit2->text(), "/srv/Copias/"); // read without its blanks
                for (QCheckBox* c : b) c->setChecked(!c->isChecked()); // then closed without saving
                f.Edit1->setText("/outra/");
                f.close();
            });
        }
        // Closing without saving shows no box, so only the two window showings are recorded.
        QCOMPARE(script.shown.size(), 2); // nothing but the two showings
        QCOMPARE(read("REDE", "ORIGEM_BACKUP"), "/opt/Corvanta-QX/bd/");
    }

    // The seven flags always written, in the file's order; each folder written trimmed when it
    // passes its check; the messages in order; the record read back from the file.
    void saveWritesFlagsAndFolders_data()
    {
        QTest::addColumn<QString>("origem");
        QTest::addColumn<QString>("destino");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("storedOrigem");
        QTest::addColumn<QString>("storedDestino");
        const QString o0 = "/opt/corvanta-qx/bd/", d0 = "/opt/corvanta-qx/bck/";
        QTest::newRow("both valid, blanks around, case kept")
            << "  /srv/Dados/BD/ " << "\t/mnt/Rede/Copias/" << QStringList{kOk} << "/srv/Dados/BD/" << "/mnt/Rede/Copias/";
        QTest::newRow("local separators") << "C:\\BD\\" << "D:\\COPIAS\\" << QStringList{kOk} << "C:\\BD\\" << "D:\\COPIAS\\";
        // An invalid origin alone still ends in kOk; only a rejected destination turns the final
        // message into kOkMenosDestino, as the last two rows show.
        QTest::newRow("origin without separator") << "/srv/bd" << "/srv/bck/" << QStringList{kOrigem, kOk} << o0 << "/srv/bck/";
        QTest::newRow("destination without separator") << "/srv/bd/" << "/srv/bck" << QStringList{kDestino, kOkMenosDestino}
                                                       << "/srv/bd/" << d0;
        QTest::newRow("both invalid") << "" << "   " << QStringList{kOrigem, kDestino, kOkMenosDestino} << o0 << d0;
    }
    void saveWritesFlagsAndFolders()
    {
        QFETCH(QString, origem);
        QFETCH(QString, destino);
        QFETCH(QStringList, messages);
        QFETCH(QString, storedOrigem);
        QFETCH(QString, storedDestino);
        // With no flags in the file every flag goes from empty to a value, which is why kReinicio
        // is expected last.
        TF_Principal& w = start({}); // flags never saved: each is added in the order written
        messages << kReinicio;          // the register flags go from empty to "F"
        ScriptedPrompter script;
        openSettings(script, [&](TF_configuracoes& f) {
            f.CheckBox2->setChecked(true);
            f.CheckBox4->setChecked(true);
            f.Edit1->setText(origem);
            f.Edit2->setText(destino);
            // One Message answer per expected text, queued before the click, because each box is
            // shown from inside click().
            for (int i = 0; i < messages.size(); ++i) script.then(Prompt::Message);
            f.BitBtn1->click();
            QCOMPARE(f.result(), int(QDialog::Accepted));
        });
        QCOMPARE(texts(script.shown), messages);
        const QByteArray file = slurp(ini());
        qsizetype at = -1;
        // This is the order of writing, which differs from the boxes' order. Each key must appear
        // after the previous one; with CheckBox2 and CheckBox4 set, CAMPOCOR and
        // UM_NOVO_APOS_SALVAR are the only "T".
        for (const char* k : {"INICIARABERTO=F", "CAMPOCOR=T", "CAMPODATA=F", "CAMPOESCRITORIO=F", "CAMPOSERVICO=F",
                              "PROTOCOLO_AUTOMATICO=F", "UM_NOVO_APOS_SALVAR=T"}) {
            const qsizetype next = file.indexOf(k);
            QVERIFY2(next > at, k);
            at = next;
        }
        QCOMPARE(read("REDE", "ORIGEM_BACKUP"), storedOrigem);
        QCOMPARE(read("REDE", "DESTINO_BACKUP"), storedDestino);
        QCOMPARE(w.Configuracao.OrigemBackup, storedOrigem);
        QCOMPARE(w.Configuracao.DestinoBackup, storedDestino);
        QCOMPARE(w.Configuracao.CampoCor, "T");
        QCOMPARE(w.Configuracao.UmNovoAposSalvar, "T");
        QCOMPARE(w.Configuracao.IniciarAberto, "F");
        // Caminho is compared with the folder start gave, so the save must leave the database
        // location alone.
        QVERIFY(w.Configuracao.Caminho == db->folder()); // not re-read, not touched
    }

    // The restart notice only when a register option's text changes ("" to "F" counts).
    void restartNoticeOnlyForTheRegisters_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("box");  // the box turned over, -1 for none
        QTest::addColumn<bool>("notice");
        QTest::newRow("first save, flags absent") << QStringList{} << -1 << true;
        // Flags already stored as the boxes show them and no box turned, so the text of each
        // register flag stays the same and no notice is shown.
        QTest::newRow("nothing changed") << QStringList{"CAMPOESCRITORIO=F", "CAMPOSERVICO=T"} << -1 << false;
        QTest::newRow("colour only") << QStringList{"CAMPOESCRITORIO=F", "CAMPOSERVICO=T"} << 1 << false;
        QTest::newRow("office register") << QStringList{"CAMPOESCRITORIO=F", "CAMPOSERVICO=T"} << 5 << true;
        QTest::newRow("service register") << QStringList{"CAMPOESCRITORIO=F", "CAMPOSERVICO=T"} << 6 << true;
        // A "t" is read as unchecked, so the save writes "F". The text changes from "t" to "F",
        // and that change alone brings the notice.
        QTest::newRow("a lower-case t read as off, saved as F") << QStringList{"CAMPOESCRITORIO=t", "CAMPOSERVICO=F"} << -1 << true;
    }
    void restartNoticeOnlyForTheRegisters()
    {
        QFETCH(QStringList, options);
        QFETCH(int, box);
        QFETCH(bool, notice);
        start(options);
        ScriptedPrompter script;
        openSettings(script, [&](TF_configuracoes& f) {
            if (box >= 0) boxes(f)[box]->toggle();
            script.then(Prompt::Message);
            // The second answer is queued only when the notice is expected, so an unexpected
            // notice would find no scripted answer.
            if (notice) script.then(Prompt::Message);
            f.BitBtn1->click();
        });
        QCOMPARE(texts(script.shown), notice ? QStringList({kOk, kReinicio}) : QStringList{kOk});
    }

    // Colour, date, office and service shown or hidden at once; no tab page comes or goes.
    void fieldOptionsApplyAtOnce()
    {
        TF_Principal& w = start({"CAMPOCOR=F", "CAMPODATA=T", "CAMPOESCRITORIO=F", "CAMPOSERVICO=T"});
        const int pages = w.PageControl1->count();
        // Two pages at start with the service field on, the page count later compared against
        // after it is turned off.
        QCOMPARE(pages, 2); // Despachantes removed at start
        QVERIFY(!w.DBLookupComboBox1->isVisible() && w.DBLookupComboBox2->isVisible());
        ScriptedPrompter script;
        openSettings(script, [&](TF_configuracoes& f) {
            f.CheckBox2->setChecked(true);  // colour on
            f.CheckBox5->setChecked(false); // date off
            f.CheckBox6->setChecked(true);  // office on
            f.CheckBox7->setChecked(false); // service off
            script.then(Prompt::Message).then(Prompt::Message);
            f.BitBtn1->click();
        });
        QCOMPARE(texts(script.shown), QStringList({kOk, kReinicio}));
        // Each line checks one field: its label, its editor and its grid column (colour 6, date 7,
        // office 8, service 2) follow the boxes just set.
        QVERIFY(w.Label7->isVisible() && w.DBEdit7->isVisible() && !w.DBGrid1->isColumnHidden(6));
        QVERIFY(!w.Label8->isVisible() && !w.DBEdit8->isVisible() && w.DBGrid1->isColumnHidden(7));
        QVERIFY(w.Label5->isVisible() && w.DBLookupComboBox1->isVisible() && !w.DBGrid1->isColumnHidden(8));
        QVERIFY(!w.Label31->isVisible() && !w.DBLookupComboBox2->isVisible() && w.DBGrid1->isColumnHidden(2));
        QCOMPARE(w.PageControl1->count(), pages); // the Serviços page stays until the next start
        QVERIFY(w.TabSheet4);
    }

    // A file that cannot be written: the error names it, the save stops, the window stays open.
    void unwritableFileStopsTheSave()
    {
        TF_Principal& w = start({"CAMPOCOR=F"});
        const QByteArray before = slurp(ini());
        const Configuracao kept = w.Configuracao;
        // The immutable attribute blocks any write to the file, even by root; where it cannot be
        // set, the test is skipped instead of failing.
        if (QProcess::execute("chattr", {"+i", ini()}) != 0) QSKIP("chattr +i is not available here");
        // Runs on every exit, a failed check included, so the file can be written and removed
        // again afterwards.
        auto undo = qScopeGuard([&] { QProcess::execute("chattr", {"-i", ini()}); });
        ScriptedPrompter script;
        openSettings(script, [&](TF_configuracoes& f) {
            f.CheckBox2->setChecked(true);
            // An invalid destination is typed, yet the error is the only box after the window, so
            // the failed write stops the save before the separator message.
            f.Edit2->setText("/sem/barra");
            script.then(Prompt::Error);
            f.BitBtn1->click();
            // A result of 0 means the save did not accept or close the window.
            QCOMPARE(f.result(), 0); // not closed by the save
        });
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[1].kind, Prompt::Error);
        QVERIFY2(script.shown[1].text.contains(ini()), qPrintable(script.shown[1].text));
        // The bytes, the record and the colour label all stay as before the save, so nothing of
        // the failed save is applied.
        QCOMPARE(slurp(ini()), before);
        QCOMPARE(w.Configuracao.CampoCor, kept.CampoCor);
        QVERIFY(w.Label7->isHidden());
    }

    // A file removed while the window was open is made again by the save.
    void missingFileIsWrittenAnew()
    {
        TF_Principal& w = start({"CAMPOCOR=T"});
        ScriptedPrompter script;
        openSettings(script, [&](TF_configuracoes& f) {
            QVERIFY(QFile::remove(ini()));
            f.CheckBox5->setChecked(true);
            script.then(Prompt::Message).then(Prompt::Message);
            f.BitBtn1->click();
        });
        QCOMPARE(texts(script.shown), QStringList({kOk, kReinicio}));
        QCOMPARE(read("OPCOES", "CAMPODATA"), "T");
        // The whole file is written again, so the destination comes back from the window's field
        // and not only the changed flag.
        QCOMPARE(read("REDE", "DESTINO_BACKUP"), "/opt/corvanta-qx/bck/");
        QVERIFY(w.Label8->isVisible());
        QVERIFY(!w.closeRequested());
    }

    // The file gone between the writes and the read-back: the missing-file message, the record
    // unchanged (so no restart notice), the last steps still run, the program ends afterwards.
    void fileGoneBeforeTheReadBack()
    {
        TF_Principal& w = start({"CAMPOESCRITORIO=T", "CAMPOSERVICO=T", "CAMPOCOR=F"});
        DeletingPrompter script;
        script.when = kDestino;
        script.file = ini();
        openSettings(script, [&](TF_configuracoes& f) {
            f.CheckBox2->setChecked(true);
            f.CheckBox6->setChecked(false);
            // An empty destination brings up kDestino, the box DeletingPrompter is waiting for, so
            // the file vanishes between the writes and the read-back.
            f.Edit2->setText("");
            script.then(Prompt::Message).then(Prompt::Message).then(Prompt::Message);
            f.BitBtn1->click();
            QCOMPARE(f.result(), int(QDialog::Accepted));
        });
        // No kReinicio follows, although the office box was turned off: the record was not read
        // back, so no register text changed.
        QCOMPARE(texts(script.shown), QStringList({kDestino, "Não existe o arquivo " + ini() + " neste computador!", kOkMenosDestino}));
        QCOMPARE(w.Configuracao.CampoCor, "F");
        QCOMPARE(w.Configuracao.CampoEscritorio, "T");
        // The program's end is requested after the save returns, so it is polled until it happens.
        QTRY_VERIFY(w.closeRequested());
    }

    // Enter in the destination moves to Salvar, Enter there saves; Enter in the origin does nothing.
    void keyboard()
    {
        start({"CAMPOESCRITORIO=T", "CAMPOSERVICO=T"});
        ScriptedPrompter script;
        openSettings(script, [&](TF_configuracoes& f) {
            // Key events reach widgets only in an active window, hence the show and the wait
            // before any key is sent.
            f.show();
            QVERIFY(QTest::qWaitForWindowActive(&f));
            f.Edit1->setFocus();
            f.Edit1->clear();
            QTest::keyClicks(f.Edit1, "/srv/Minusculas/");
            QCOMPARE(f.Edit1->text(), "/srv/Minusculas/"); // letters as typed
            QTest::keyClick(f.Edit1, Qt::Key_Return);
            // Enter in the origin neither moves the focus nor saves nor closes the window.
            QCOMPARE(QApplication::focusWidget(), f.Edit1);
            QVERIFY(f.isVisible());
            f.Edit2->setFocus();
            QTest::keyClick(f.Edit2, Qt::Key_Return);
            QCOMPARE(QApplication::focusWidget(), f.BitBtn1);
            script.then(Prompt::Message);
            // The Message answer must be queued before this Enter, because it saves and shows the
            // success box at once.
            QTest::keyClick(f.BitBtn1, Qt::Key_Return);
            QVERIFY(!f.isVisible());
        });
        QCOMPARE(texts(script.shown), QStringList{kOk});
        QCOMPARE(read("REDE", "ORIGEM_BACKUP"), "/srv/Minusculas/");
    }

    // About: the version set before each showing, the link opened without closing, Ok the way out.
    void aboutWindow()
    {
        TF_Principal& w = start({});
        UrlCatcher urls;
        QDesktopServices::setUrlHandler("http", &urls, "open");
        auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("http"); });
        ScriptedPrompter script;
        for (int round = 0; round < 2; ++round) {
            script.thenWindow([&](QDialog* d) {
                auto& f = *static_cast<TForm2*>(d);
                // In round two this passes only because the version is set again before each
                // showing, undoing the "?" from round one.
                QCOMPARE(f.Label5->text(), VersaoPrograma());
                f.Label5->setText("?");
                f.show();
                QVERIFY(QTest::qWaitForWindowExposed(&f));
                // The link label opens the address through the handler registered above; neither
                // the click nor Escape closes the window, only Ok does.
                QTest::mouseClick(f.Label1, Qt::LeftButton);
                QVERIFY(f.isVisible());
                QTest::keyClick(&f, Qt::Key_Escape);
                QVERIFY(f.isVisible());
                f.BitBtn1->click();
                QVERIFY(!f.isVisible());
                QCOMPARE(f.result(), int(QDialog::Accepted));
            });
            w.SpeedButton1->click();
        }
        QCOMPARE(script.shown.size(), 2);
        // One address recorded per round, two in all.
        QCOMPARE(urls.opened, QList<QUrl>({TForm2::webAddress(), TForm2::webAddress()}));
        QCOMPARE(TForm2::webAddress().toString(), "http://www.corvanta.com.br");
    }
};

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
