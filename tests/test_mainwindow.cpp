/*
 * Tests the main window started over a test database, driven by option lines written into its
 * configuration. Each test starts a ProgramRun under a ScriptedPrompter, which answers the prompts
 * it was scripted for and keeps the ones shown. The test then checks the window's tabs, grid,
 * buttons and status panels, the datasets, and the configuration file left on disk. The three
 * helpers turn tabs, visible grid columns and combo items into string lists, so one comparison
 * checks both order and content. One database, whose vehicle grid shows 12 rows, is made once and
 * shared by every test.
 */
#include "common/Funcoes.h"
#include "tests/Fixture.h"
#include "windows/U_Rede.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>

using ui::Prompt;

namespace {

// Start-open plus every optional field. Tests that pass only some of these lines check which tabs,
// columns and controls go away.
const QStringList kAllOn = {"INICIARABERTO=T", "CAMPOCOR=T", "CAMPODATA=T", "CAMPOESCRITORIO=T", "CAMPOSERVICO=T"};

// Tab titles in index order. A page removed by the options drops out of the list, so comparing
// lists shows exactly which tabs remain.
QStringList tabTitles(const TF_Principal& w)
{
    QStringList t;
    for (int i = 0; i < w.PageControl1->count(); ++i) t << w.PageControl1->tabText(i);
    return t;
}

// Header texts of the columns that are not hidden, in model order, so the list reflects the field
// options and not the full query.
QStringList visibleColumns(ui::DBGrid* g)
{
    QStringList t;
    for (int i = 0; i < g->model()->columnCount(); ++i)
        if (!g->isColumnHidden(i)) t << g->model()->headerData(i, Qt::Horizontal).toString();
    return t;
}

// Item texts in index order, so a comparison also checks the order of the search fields.
QStringList comboItems(QComboBox* c)
{
    QStringList t;
    for (int i = 0; i < c->count(); ++i) t << c->itemText(i);
    return t;
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDb> db;

    // The program over the test database with the given option lines, not waited for: some
    // start-ups end in a box or close the window.
    static std::unique_ptr<ProgramRun> startWith(const Config& config)
    {
        return std::make_unique<ProgramRun>(config, Wait::Nothing);
    }
    // Configuration over the shared database's folder with the given option lines.
    std::unique_ptr<ProgramRun> start(const QStringList& options) { return startWith(Config(db->folder()).options(options)); }

private slots:
    // Made once for the whole class. The Ctrl+Delete test rolls its deletion back, so later tests
    // still count 12 vehicles.
    void initTestCase() { db = std::make_unique<TestDb>(12); }
    // Cleared before each test, so an end of the program asked for in one test does not carry into
    // the next.
    void init() { ui::setEnding(false); }

    void startsOverTheDatabaseWithEverythingOn()
    {
        ScriptedPrompter script;
        auto p = start(kAllOn);
        TF_Principal& w = p->w();
        // Any prompt at start-up fails the test, and the message names the unexpected ones.
        QVERIFY2(script.shown.isEmpty(), qPrintable(script.unexpected.join(", ")));
        QCOMPARE(w.windowTitle(), "corvanta QX - versão " + VersaoPrograma());
        QCOMPARE(w.StatusPanels[1]->text(), TF_Principal::contactLine());
        QCOMPARE(w.StatusPanels[0]->text(), QString());
        QCOMPARE(w.PageControl1->currentIndex(), 0);
        QCOMPARE(tabTitles(w), QStringList({QStringLiteral("Veículos"), "Despachantes", QStringLiteral("Serviços")}));
        QCOMPARE(w.Edit6->geometry(), w.DBEdit3->geometry()); // the protocol editor lies over the field
        QVERIFY(w.Edit6->isHidden());
        QCOMPARE(w.DBGrid1->model()->rowCount(), 12);
        // The counter is zero-padded to ten digits: 12 rows give 0000000012.
        QCOMPARE(w.GroupBox1->title(), "Registros Visualizados: 0000000012");
        QCOMPARE(visibleColumns(w.DBGrid1), QStringList({"PROT", QStringLiteral("NOME DO PROPRIETÁRIO"), "TIPO DE SERVICO",
                                                          "VEICULO", "PLACA", "ANO", "COR", "DATA", "ESCRITORIO",
                                                          "DATACADASTRO", "DATA_PROTOCOLO"}));
        QCOMPARE(w.DBGrid1->columnWidth(0), 42);
        QCOMPARE(comboItems(w.ComboBox1),
                 QStringList({"NOME", "PROTOCOLO", "VEICULO", "PLACA", "ANO", "ESCRITORIO", "TIPOSERVICO"}));
        QCOMPARE(w.ComboBox1->currentText(), "NOME");
        // The form shows the first vehicle, its office code and service from the lists.
        QCOMPARE(w.DBEdit3->text(), "1");
        QCOMPARE(w.DBLookupComboBox1->shownText(), p->dm().IB_CARROSESCRITORIO->asString());
        QCOMPARE(w.DBLookupComboBox2->shownText(), p->dm().IB_CARROSTIPOSERVICO->asString());
        QVERIFY(!w.DBLookupComboBox1->shownText().isEmpty());
        QCOMPARE(w.DBText1->text(), p->dm().IB_CARROSDATACADASTRO->asString());
        QVERIFY(!w.closeRequested());
    }

    // None of these values opens the vehicle grid. Only the exact "T" in kAllOn does, so a
    // lower-case "t" counts as off.
    void vehicleGridClosedUnlessAskedFor_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::newRow("empty") << "";
        QTest::newRow("F") << "F";
        QTest::newRow("lower-case t") << "t";
    }
    void vehicleGridClosedUnlessAskedFor()
    {
        QFETCH(QString, flag);
        ScriptedPrompter script;
        auto p = start({"INICIARABERTO=" + flag, "CAMPOESCRITORIO=T", "CAMPOSERVICO=T"});
        TF_Principal& w = p->w();
        // With the dataset closed, the grid model has no rows and the counter title stays empty.
        QVERIFY(!p->dm().IB_CARROS.isOpen());
        QCOMPARE(w.DBGrid1->model()->rowCount(), 0);
        QCOMPARE(w.GroupBox1->title(), QString());
        QVERIFY(w.DBLookupComboBox1->count() > 0); // the two lists are filled all the same
        QVERIFY(w.DBLookupComboBox2->count() > 0);
        // Before the vehicle dataset ever changed state, the creation state holds.
        QVERIFY(w.BitBtn1->isEnabled() && w.BitBtn8->isEnabled() && w.BitBtn4->isEnabled());
        QVERIFY(!w.BitBtn2->isEnabled() && !w.BitBtn3->isEnabled() && !w.BitBtn5->isEnabled() && !w.BitBtn6->isEnabled());
    }

    // Each row gives the option lines, the tabs expected, the visible grid columns, and the Panel2
    // controls that must be hidden.
    void fieldOptionsShapeTheFormAndTheTabs_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QStringList>("hiddenControls");
        // With every field off only Veículos is left, and the TIPO DE SERVICO, COR, DATA and
        // ESCRITORIO columns drop out.
        QTest::newRow("all off") << QStringList{"INICIARABERTO=T"} << QStringList{QStringLiteral("Veículos")}
                                 << QStringList{"PROT", QStringLiteral("NOME DO PROPRIETÁRIO"), "VEICULO", "PLACA", "ANO",
                                                "DATACADASTRO", "DATA_PROTOCOLO"}
                                 << QStringList{"Label7", "DBEdit7", "Label8", "DBEdit8", "Label31", "DBLookupComboBox2",
                                                "Label5", "DBLookupComboBox1"};
        QTest::newRow("offices off, services on")
            << QStringList{"INICIARABERTO=T", "CAMPOSERVICO=T", "CAMPOCOR=T"}
            << QStringList{QStringLiteral("Veículos"), QStringLiteral("Serviços")}
            << QStringList{"PROT", QStringLiteral("NOME DO PROPRIETÁRIO"), "TIPO DE SERVICO", "VEICULO", "PLACA", "ANO",
                           "COR", "DATACADASTRO", "DATA_PROTOCOLO"}
            << QStringList{"Label8", "DBEdit8", "Label5", "DBLookupComboBox1"};
    }
    void fieldOptionsShapeTheFormAndTheTabs()
    {
        QFETCH(QStringList, options);
        QFETCH(QStringList, tabs);
        QFETCH(QStringList, columns);
        QFETCH(QStringList, hiddenControls);
        ScriptedPrompter script;
        auto p = start(options);
        TF_Principal& w = p->w();
        QCOMPARE(tabTitles(w), tabs);
        QCOMPARE(visibleColumns(w.DBGrid1), columns);
        // Only named Label or DB widgets of this window whose direct parent is Panel2 are checked,
        // and Label32 is skipped. Each must be hidden exactly when the row lists it.
        for (QWidget* c : w.findChildren<QWidget*>()) {
            if (c->objectName().isEmpty() || c->window() != &w) continue;
            if (!c->objectName().startsWith("Label") && !c->objectName().startsWith("DB")) continue;
            if (c->objectName() == "Label32" || !c->parentWidget() || c->parentWidget()->objectName() != "Panel2") continue;
            QVERIFY2(c->isHidden() == hiddenControls.contains(c->objectName()), qPrintable(c->objectName()));
        }
        // A removed page leaves its tab, grid and button pointers null.
        if (!tabs.contains("Despachantes")) QVERIFY(!w.TabSheet3 && !w.DBGrid2 && !w.BitBtn11);
        // A removed page's dataset still changes state: the rules have nothing to set and must not fail.
        p->dm().IB_DESPACHANTES.edit();
        // The rollback closes the vehicle dataset too, which brings back the closed-state
        // enabling: Novo on, Alterar off.
        p->dm().IBTransaction1.rollback();
        QCOMPARE(p->dm().IB_CARROS.state(), db::State::Inactive);
        QVERIFY(w.BitBtn1->isEnabled() && !w.BitBtn2->isEnabled());
    }

    // With no configuration file there is one message naming the file. The file is then created
    // with only the version stamp, and the end of the program is requested.
    void missingFileEndsTheProgramAndCreatesIt()
    {
        ScriptedPrompter script;
        script.then(Prompt::Message);
        auto p = ProgramRun::withoutConfig();
        QCOMPARE(script.shown.value(0).text, "Não existe o arquivo " + p->ini() + " neste computador!");
        QCOMPARE(script.shown.value(0).caption, "corvanta QX");
        // The bare "BD.GDB" cannot connect, but the end was asked for: the location window returns at once.
        QCOMPARE(script.shown.size(), 1);
        QVERIFY(!p->dm().IBDatabase1.connected());
        QVERIFY(p->w().closeRequested());
        // The file holds the DADOS section and the VERSAO line, each ending in CR LF.
        QCOMPARE(slurp(p->ini()), "[DADOS]\r\nVERSAO=" + VersaoPrograma().toLatin1() + "\r\n");
        QCOMPARE(comboItems(p->w().ComboBox1).size(), 7); // filled whatever the connection
        QCOMPARE(p->w().ComboBox1->currentText(), "NOME");
        // Polled, because the window hides only after the start-up sequence has returned.
        QTRY_VERIFY(!p->w().isVisible()); // closed once the sequence returned
    }

    // A folder where the file should be makes the stamp fail. The missing-file message comes
    // first, then an error naming the path. The search combo stays empty, which shows the sequence
    // stopped before filling it.
    void versionStampThatCannotBeWrittenEndsTheSequence()
    {
        auto p = ProgramRun::unstarted();
        QVERIFY(QDir().mkpath(p->ini())); // a folder where the file should be: no file, and no writing it
        ScriptedPrompter script;
        // Answers are given in the order the prompts appear.
        script.then(Prompt::Message).then(Prompt::Error);
        p->start(Wait::Nothing);
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[1].kind, Prompt::Error);
        QVERIFY2(script.shown[1].text.contains(p->ini()), qPrintable(script.shown[1].text));
        QCOMPARE(p->w().ComboBox1->count(), 0); // the sequence ended at the stamp
        QVERIFY(!p->dm().IBDatabase1.connected());
        QVERIFY(p->w().closeRequested());
    }

    // The folder with its last character (the separator) removed sends start-up to the location
    // window. That window shows the path as configured, and the test types the right folder plus
    // two spaces and saves.
    void folderWithoutSeparatorOpensTheLocationWindow()
    {
        QString caminho = db->folder();
        caminho.chop(1);
        ScriptedPrompter script;
        QString shownPath;
        script.thenWindow([&](QDialog* d) {
            auto* r = static_cast<TF_Rede*>(d);
            shownPath = r->Edit1->text();
            r->Edit1->setText(db->folder() + "  ");
            r->BitBtn1->click(); // Salvar
        });
        script.then(Prompt::Message); // raised inside Salvar, before the window returns
        auto p = startWith(Config(caminho).options(kAllOn));
        QCOMPARE(shownPath, caminho);
        QVERIFY(!p->dm().IBDatabase1.connected());
        QCOMPARE(script.shown.value(1).text,
                 "O Sistema será fechado para completar a operação!\rExecute novamente após o seu encerramento!");
        // The trailing spaces typed are written into CAMINHO unchanged.
        QVERIFY(slurp(p->ini()).contains(("CAMINHO=" + db->folder() + "  \r\n").toLatin1()));
        QVERIFY(p->w().closeRequested());
        QVERIFY(!p->dm().IB_DESPACHANTES.isOpen());
    }

    // Fechar closes the location window without touching the file, and the end of the program is
    // still requested.
    void locationWindowFechar()
    {
        const Config config = Config("/nao/existe/").options(kAllOn);
        const QByteArray before = config.text();
        ScriptedPrompter script;
        script.thenWindow([](QDialog* d) { static_cast<TF_Rede*>(d)->BitBtn2->click(); });
        auto p = startWith(config);
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(slurp(p->ini()), before); // Fechar writes nothing
        QVERIFY(p->w().closeRequested());
    }

    // A location window built directly over a folder that does not exist. Salvar cannot write
    // corvantaCFG.ini there, so one error names that path, closeMainWindow is never called, and
    // the result stays 0.
    void locationWindowStaysOpenWhenItsWriteFails()
    {
        QTemporaryDir d;
        TF_Rede rede(ConfigPaths(d.path() + "/sem/pasta"));
        bool closed = false;
        rede.closeMainWindow = [&] { closed = true; };
        ScriptedPrompter script;
        script.then(Prompt::Error);
        rede.Edit1->setText("/srv/bd/");
        rede.BitBtn1->click();
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(script.shown[0].kind, Prompt::Error);
        QVERIFY(script.shown[0].text.contains(d.path() + "/sem/pasta/corvantaCFG.ini"));
        QVERIFY(!closed);
        QCOMPARE(rede.result(), 0);
        QCOMPARE(rede.windowTitle(), "ZUL - Caminho da Rede");
    }

    // A start whose stamp already matches leaves the file byte for byte. A stale stamp is
    // rewritten to the current version, which again gives the original text.
    void versionStampWrittenOnlyWhenItDiffers()
    {
        const Config config = Config(db->folder()).options(kAllOn);
        const QByteArray same = config.text();
        auto p = ProgramRun::unstarted();
        config.writeTo(p->folder());
        {
            ScriptedPrompter script;
            p->start(Wait::Nothing);
            p->end();
        }
        QCOMPARE(slurp(p->ini()), same);
        // A copy of the configuration with only the version changed, written over the file the
        // first start left.
        Config(config).versao("00.09.09.09").writeTo(p->folder());
        {
            ScriptedPrompter script;
            p->start(Wait::Nothing);
            QCOMPARE(p->w().Configuracao.Versao, VersaoPrograma());
            p->end();
        }
        QCOMPARE(slurp(p->ini()), same);
    }

    // Each lambda encodes its tab's enabled flags as a string of 1 and 0 in a fixed order. The
    // column heads below give the vehicle tab's order.
    void enablingFollowsEachTabsState()
    {
        ScriptedPrompter script;
        auto p = start(kAllOn);
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        auto vehicleTab = [&] {
            QString s;
            for (QWidget* b : std::initializer_list<QWidget*>{w.BitBtn1, w.DBGrid1, w.BitBtn2, w.BitBtn3, w.BitBtn5,
                                                              w.BitBtn6, w.BitBtn4, w.BitBtn7, w.BitBtn8})
                s += b->isEnabled() ? '1' : '0';
            return s;
        };
        auto officeTab = [&] {
            QString s;
            for (QWidget* b : std::initializer_list<QWidget*>{w.BitBtn11, w.DBGrid2, w.BitBtn12, w.BitBtn14, w.BitBtn15, w.BitBtn13})
                s += b->isEnabled() ? '1' : '0';
            return s;
        };
        auto serviceTab = [&] {
            QString s;
            for (QWidget* b : std::initializer_list<QWidget*>{w.BitBtn17, w.DBGrid3, w.BitBtn18, w.BitBtn20, w.BitBtn16, w.BitBtn19})
                s += b->isEnabled() ? '1' : '0';
            return s;
        };
        //                       Novo grid Alt Exc Sal Can Pes Fil Rel
        QCOMPARE(vehicleTab(), "111100111");
        dm.IB_CARROS.append();
        // While appending, only Salvar and Cancelar are enabled.
        QCOMPARE(vehicleTab(), "000011000");
        dm.IB_CARROS.cancel();
        QCOMPARE(vehicleTab(), "111100111");
        // Typing into a bound edit starts an alteration, as Alterar would.
        w.DBEdit10->setFocus();
        QTest::keyClicks(w.DBEdit10, "x");
        QCOMPARE(dm.IB_DESPACHANTES.state(), db::State::Edit);
        QCOMPARE(w.DBEdit10->text().right(1), "X"); // turned to a capital as typed
        QCOMPARE(officeTab(), "000011");
        QCOMPARE(vehicleTab(), "111100111");
        QCOMPARE(serviceTab(), "111100");
        dm.IB_SERVICOS.append();
        QCOMPARE(serviceTab(), "000011");
        dm.IBTransaction1.rollback(); // closes all four datasets
        // Closed: Novo, the grid, Pesquisar and Filtrar stay on. Alterar, Excluir, Salvar,
        // Cancelar and Relatório are off.
        QCOMPARE(vehicleTab(), "110000110");
        QCOMPARE(officeTab(), "110000");
        QCOMPARE(serviceTab(), "110000");
        QCOMPARE(w.DBGrid1->model()->rowCount(), 0);
        QCOMPARE(w.DBLookupComboBox1->count(), 0);
        QCOMPARE(w.GroupBox1->title(), "Registros Visualizados: 0000000012"); // closing leaves the counter
    }

    void gridCtrlDeleteAsksAndDoesNotCommit()
    {
        ScriptedPrompter script;
        // The first grid deletion is answered 0 (Cancela) and the second 1 (OK), in that order.
        script.then(Prompt::GridDelete, 0).then(Prompt::GridDelete, 1);
        auto p = start(kAllOn);
        ui::DBGrid* g = p->w().DBGrid1;
        g->setFocus();
        QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier); // Cancela
        QCOMPARE(p->dm().IB_CARROS.recordCount(), 12);
        QTest::keyClick(g, Qt::Key_Delete, Qt::ControlModifier); // OK
        QCOMPARE(script.shown.value(1).text, "Apaga registro?");
        QCOMPARE(p->dm().IB_CARROS.recordCount(), 11);
        QCOMPARE(g->model()->rowCount(), 11);
        p->dm().IBTransaction1.rollback(); // not committed: undone
        // The rollback closed the dataset, so it is reopened before the rows are counted again.
        p->dm().IB_CARROS.open();
        QCOMPARE(p->dm().IB_CARROS.recordCount(), 12);
    }

    // Selecting grid row 4 moves the dataset to row 4, and the form shows protocol 5. Moving the
    // dataset to its last row moves the grid to row 11, whose vertical header shows the
    // current-row triangle.
    void gridAndFormFollowTheCurrentRow()
    {
        ScriptedPrompter script;
        auto p = start(kAllOn);
        TF_Principal& w = p->w();
        w.DBGrid1->selectRow(4);
        QCOMPARE(p->dm().IB_CARROS.currentRow(), 4);
        QCOMPARE(w.DBEdit3->text(), "5");
        p->dm().IB_CARROS.last();
        QCOMPARE(w.DBGrid1->currentIndex().row(), 11);
        QCOMPARE(w.DBGrid1->model()->headerData(11, Qt::Vertical).toString(), QStringLiteral("\u25B6"));
    }

    // Hints appear in status panel 2 with three leading spaces, and clear over an area without
    // one. The buttons that show hints keep their tool tips empty, except the speed buttons
    // checked here.
    void hintLineFollowsThePointer()
    {
        ScriptedPrompter script;
        auto p = start(kAllOn);
        TF_Principal& w = p->w();
        // Pointer moves only reach widgets once the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::mouseMove(w.BitBtn5);
        QTRY_COMPARE(w.StatusPanels[2]->text(), "   Grava o registro");
        QTest::mouseMove(w.Panel1, QPoint(200, 20));
        QTRY_COMPARE(w.StatusPanels[2]->text(), QString());
        QTest::mouseMove(w.Label1);
        QTRY_COMPARE(w.StatusPanels[2]->text(), QStringLiteral("   Cadastro e ou Consulta de veículos"));
        QVERIFY(w.BitBtn5->toolTip().isEmpty());
        QCOMPARE(w.SpeedButton1->toolTip(), "Sobre");
        QCOMPARE(w.SpeedButton2->toolTip(), QStringLiteral("Configurações"));
        QVERIFY(w.SpeedButton4->toolTip().isEmpty());
    }

    // With only the office field on, Enter walks the visible fields in order and skips the ones
    // hidden by the options.
    void enterMovesThroughTheVisibleFields()
    {
        ScriptedPrompter script;
        auto p = start({"INICIARABERTO=T", "CAMPOESCRITORIO=T"});
        TF_Principal& w = p->w();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.DBEdit3->setFocus();
        QStringList path;
        for (int i = 0; i < 7; ++i) {
            // Focus is recorded before each Enter, so the path starts at DBEdit3 and ends with the
            // seventh field.
            path << keys::focus()->objectName();
            keys::enter();
        }
        QCOMPARE(path, QStringList({"DBEdit3", "DBEdit9", "DBEdit1", "DBLookupComboBox1", "DBEdit2", "DBEdit6", "DBEdit4"}));
        QCOMPARE(QApplication::focusWidget(), w.BitBtn1); // Salvar is disabled while only viewing
    }
};

QX_TEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
