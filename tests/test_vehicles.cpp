/*
 * Drives the vehicle register end to end under Qt Test through its TF_Principal form and TDM data
 * module. Each slot builds a fresh demo database with start(), then clicks buttons and types keys
 * as a clerk would. It then checks dataset states, the focus, widget texts, and what another
 * connection reads from the tables. init() installs a clock fixed on 11 December 2026 so stamped
 * dates are predictable, and cleanup() removes it. Prompts are answered by a ScriptedPrompter or
 * by ModalBoxes, and the last slot bypasses the form to draw protocol numbers from two threads on
 * one database.
 */
#include "tests/Fixture.h"

#include <QThread>
#include <QTimer>

using db::State;
using keys::focus;
using ui::Prompt;

namespace {

// Forwards to readOnOtherConnection; the last slot calls it directly with its own TestDb path,
// where counter() and other() would read the db member instead.
QString readOther(const QString& path, const QString& sql) { return readOnOtherConnection(path, sql); }

// The confirmation text expected when the protocol number in Edit6 is changed by hand; the \r line
// break and the double space before NOVOS are compared character for character.
const QString kRebase = QStringLiteral("Deseja que o novo valor seja assumido\rcomo BASE para os  NOVOS protocolos ?");

// Every box a real modal window that the clerk closes a moment after it shows: the focus goes to
// the box and comes back to the main window, as on a desktop.
class ModalBoxes : public ui::Prompter {
public:
    // Registers itself as the prompter for as long as it lives, so prompts raised during the test
    // reach ask(); the destructor clears the registration so nothing calls a destroyed object
    // afterwards.
    ModalBoxes() { ui::setPrompter(this); }
    ~ModalBoxes() override { ui::setPrompter(nullptr); }
    // Text of every prompt in the order asked, so a test can count the refusals and compare their
    // wording.
    QStringList texts;
    ui::Answer ask(QWidget* parent, const ui::Prompt& p) override
    {
        texts << p.text;
        // Parented to the caller's top-level window, the modal box takes the focus away from the
        // form while it shows and hands it back when it closes, which is what the date tests rely
        // on.
        QDialog box(parent ? parent->window() : nullptr);
        box.setModal(true);
        // The timer belongs to the box, so it cannot fire after the box is gone; the 50 ms delay
        // lets the box show and take the focus before accept() ends exec().
        QTimer::singleShot(50, &box, [&box] { box.accept(); });
        box.exec();
        // Every prompt gets the same answer, 1, whatever its kind.
        return {1, {}};
    }
};

} // namespace

class TestVehicles : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDb> db;
    // Midnight on 11 December 2026: DATACADASTRO is expected as 2026-12-11 and the DBText1 label
    // as 11/12/2026.
    FixedClock clock{QDateTime(QDate(2026, 12, 11), QTime(0, 0))};

    // A fresh database with `vehicles` demo vehicles (its counter at that number; empty for 0),
    // and the program over it, ready for the keyboard.
    std::unique_ptr<ProgramRun> start(int vehicles, const QStringList& options)
    {
        // Replacing db destroys the previous database, if any, before the new run is built over
        // the new one.
        db = std::make_unique<TestDb>(vehicles);
        // The run reads its options through a Config over the new database's folder, so each test
        // sets INICIARABERTO, PROTOCOLO_AUTOMATICO and the rest by the list it passes.
        return std::make_unique<ProgramRun>(Config(db->folder()).options(options), Wait::Active);
    }
    QString counter() { return readOther(db->path(), "select PROTOCOLO from GERAIS"); }
    QString other(const QString& sql) { return readOther(db->path(), sql); }

private slots:
    void init()
    {
        // Qt Test calls init() before every slot, so each test starts with the fixed clock
        // installed; cleanup() uninstalls it so nothing after the test keeps pointing at this
        // object's clock.
        ui::setEnding(false);
        Clock::setInstance(&clock);
    }
    void cleanup() { Clock::setInstance(nullptr); }

    // The full keyboard path of one new vehicle on an empty database with automatic numbering.
    // Novo proposes 1 in Edit6, and Enter walks from the date through the two lists to Salvar. The
    // saved row, the counter, the grid and the title are then checked.
    void roadOfOneEvent()
    {
        auto p = start(0, {"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T", "CAMPOESCRITORIO=T", "CAMPOSERVICO=T", "CAMPOCOR=T",
                           "UM_NOVO_APOS_SALVAR=F"});
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        QCOMPARE(counter(), "<none>");

        w.BitBtn1->click(); // Novo
        QCOMPARE(w.Edit6->text(), "1"); // an empty counter reads 0
        QVERIFY(w.Edit6->isVisible() && !w.DBEdit3->isVisible());
        QCOMPARE(dm.IB_CARROS.state(), State::Insert);
        // While inserting, Novo, the grid and two other buttons are disabled; only Salvar and
        // Cancelar stay usable.
        QVERIFY(!w.BitBtn1->isEnabled() && !w.DBGrid1->isEnabled() && !w.BitBtn4->isEnabled() && !w.BitBtn7->isEnabled());
        QVERIFY(w.BitBtn5->isEnabled() && w.BitBtn6->isEnabled());
        QCOMPARE(focus(), w.DBEdit9);

        // Typed as eight digits, 03122026 is stored as 2026-12-03 in DATA_PROTOCOLO, while
        // DATACADASTRO takes the clock's 2026-12-11.
        keys::typeLine("03122026");
        QCOMPARE(focus(), w.DBEdit1);
        // Typed in lower case, the name and the other text fields come back upper-cased in the
        // query below.
        keys::typeLine(QStringLiteral("joão da silva"));
        QCOMPARE(focus(), w.DBLookupComboBox1);
        QTest::keyClick(focus(), Qt::Key_Down);
        QTest::keyClick(focus(), Qt::Key_Down); // the second office
        // The office code shown is kept to build the expected row, as the service is below.
        const QString office = w.DBLookupComboBox1->shownText();
        QCOMPARE(office, "108");
        keys::enter();
        keys::typeLine("fiat uno");
        keys::typeLine("abc1d23");
        keys::typeLine("2011");
        keys::typeLine("prata");
        QCOMPARE(focus(), w.DBLookupComboBox2);
        QTest::keyClick(focus(), Qt::Key_Down);
        const QString service = w.DBLookupComboBox2->shownText();
        QVERIFY(!service.isEmpty());
        keys::enter();
        QCOMPARE(focus(), w.BitBtn5);
        keys::enter(); // Enter on Salvar saves
        // The unexpected texts are joined into the failure message, so a stray prompt shows what
        // it said.
        QVERIFY2(script.shown.isEmpty(), qPrintable(script.unexpected.join(" | ")));

        QCOMPARE(dm.IB_CARROS.state(), State::Browse);
        QCOMPARE(counter(), "1");
        // The fields are joined with | in one select, so the whole row is compared as one string.
        QCOMPARE(other("select NOME || '|' || PROTOCOLO || '|' || VEICULO || '|' || PLACA || '|' || ANO || '|' || COR || '|' ||"
                       " ESCRITORIO || '|' || TIPOSERVICO || '|' || DATACADASTRO || '|' || DATA_PROTOCOLO from CARROS"),
                 QStringLiteral("JOÃO DA SILVA|1|FIAT UNO|ABC1D23|2011|PRATA|%1|%2|2026-12-11|2026-12-03").arg(office, service));
        // The title pads the record count to ten digits: 1 becomes 0000000001.
        QCOMPARE(w.GroupBox1->title(), "Registros Visualizados: 0000000001");
        QCOMPARE(w.DBGrid1->model()->rowCount(), 1);
        QCOMPARE(w.DBGrid1->model()->index(0, 0).data().toString(), "1");
        // After saving, the protocol is shown by the field DBEdit3 instead of the proposal editor
        // Edit6.
        QVERIFY(w.DBEdit3->isVisible() && !w.Edit6->isVisible());
        QCOMPARE(w.DBText1->text(), "11/12/2026");

        // The next Novo proposes the counter plus one, 1 + 1 = 2.
        w.BitBtn1->click();
        QCOMPARE(w.Edit6->text(), "2");
    }

    // The number is drawn from the counter at Salvar time, not taken from the one proposed at
    // Novo. With 12 vehicles Novo proposes 13, then another connection sets the counter to 20.
    // Salvar therefore stores 21 in both the counter and the record.
    void savesWithTheCounterAsItIsWhenSaving()
    {
        auto p = start(12, {"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T", "UM_NOVO_APOS_SALVAR=F"});
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        w.BitBtn1->click();
        QCOMPARE(w.Edit6->text(), "13");
        execOnOtherConnection(db->path(), "update GERAIS set PROTOCOLO = 20"); // another workstation saved
        w.BitBtn5->click();
        QCOMPARE(counter(), "21");
        QCOMPARE(p->dm().IB_CARROSPROTOCOLO->asInteger(), 21); // "F": the list stands on its last row
        // Thirteen records, so the last row, the one just saved, is row 12.
        QCOMPARE(p->dm().IB_CARROS.currentRow(), 12);
        // The next Novo, later, asks the counter again: the number the save drew is not its guide.
        execOnOtherConnection(db->path(), "update GERAIS set PROTOCOLO = 40");
        w.BitBtn1->click();
        // 40 + 1 = 41, a fresh read of the counter rather than 21 + 1.
        QCOMPARE(w.Edit6->text(), "41");
        QVERIFY(script.shown.isEmpty());
    }

    // answer is what the Confirm prompt returns, and save picks Salvar or Cancelar.
    // counterAfterLeaving and counterAtEnd are the GERAIS values after leaving Edit6 holding 500
    // and after pressing that button.
    void rebasingTheCounter_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("counterAfterLeaving");
        QTest::addColumn<QString>("protocol"); // of the saved vehicle; empty: none saved
        QTest::addColumn<QString>("counterAtEnd");
        // Yes, then Salvar: leaving sets the counter to 499, so the save draws 500.
        QTest::newRow("Sim, Salvar") << 1 << true << "499" << "500" << "500";
        // Yes, then Cancelar: the 499 written on leaving stays, although nothing is saved.
        QTest::newRow("Sim, Cancelar") << 1 << false << "499" << "" << "499";
        // No: the counter keeps 123, and the save draws 124 as first proposed, not 500.
        QTest::newRow("Não, Salvar") << 0 << true << "123" << "124" << "124";
    }
    void rebasingTheCounter()
    {
        QFETCH(int, answer);
        QFETCH(bool, save);
        QFETCH(QString, counterAfterLeaving);
        QFETCH(QString, protocol);
        QFETCH(QString, counterAtEnd);
        auto p = start(3, {"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T", "UM_NOVO_APOS_SALVAR=F"});
        // Set after the 3 demo vehicles, so Novo proposes 124.
        execOnOtherConnection(db->path(), "update GERAIS set PROTOCOLO = 123");
        ScriptedPrompter script;
        script.then(Prompt::Confirm, answer);
        TF_Principal& w = p->w();
        w.BitBtn1->click();
        QCOMPARE(w.Edit6->text(), "124");
        w.Edit6->setFocus();
        w.Edit6->setText("500");
        QTest::keyClick(w.Edit6, Qt::Key_Return); // leaves the editor
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(script.shown[0].text, kRebase);
        QCOMPARE(script.shown[0].caption, QStringLiteral("Confirmação"));
        // The answer takes effect as the editor is left, before either button is pressed.
        QCOMPARE(counter(), counterAfterLeaving);
        (save ? w.BitBtn5 : w.BitBtn6)->click();
        QCOMPARE(counter(), counterAtEnd);
        // With nothing saved, the highest protocol stays that of the third demo vehicle, 3.
        QCOMPARE(other("select max(PROTOCOLO) from CARROS"), protocol.isEmpty() ? "3" : protocol);
        // Neither Salvar nor Cancelar asks again.
        QCOMPARE(script.shown.size(), 1);
    }

    // Leaving Edit6 with the proposal untouched raises no Confirm. With UM_NOVO_APOS_SALVAR=T the
    // save of 4 opens a new record proposing 5, and leaving that editor unchanged keeps the
    // counter at 4.
    void leavingTheEditorUnchangedAsksNothing()
    {
        auto p = start(3, {"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T", "UM_NOVO_APOS_SALVAR=T"});
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        w.BitBtn1->click();
        w.Edit6->setFocus();
        QTest::keyClick(w.Edit6, Qt::Key_Return);
        w.BitBtn5->click();
        // "T": the next new record started at once, with its own proposed number.
        QCOMPARE(p->dm().IB_CARROS.state(), State::Insert);
        QCOMPARE(w.Edit6->text(), "5");
        w.Edit6->setFocus();
        QTest::keyClick(w.Edit6, Qt::Key_Return);
        QVERIFY2(script.shown.isEmpty(), qPrintable(script.unexpected.join(" | ")));
        QCOMPARE(counter(), "4");
    }

    // Text that is not an integer raises one Error naming it, and leaves the counter at 3 and the
    // record still in Insert.
    void editorTextNotANumberChangesNothing()
    {
        auto p = start(3, {"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T"});
        ScriptedPrompter script;
        script.then(Prompt::Error);
        TF_Principal& w = p->w();
        w.BitBtn1->click();
        w.Edit6->setFocus();
        w.Edit6->setText("12a");
        QTest::keyClick(w.Edit6, Qt::Key_Return);
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(script.shown[0].text, "'12a' não é um valor inteiro válido");
        QCOMPARE(counter(), "3");
        QCOMPARE(p->dm().IB_CARROS.state(), State::Insert);
    }

    // With PROTOCOLO_AUTOMATICO=F the protocol is typed into DBEdit3 and saved as 777, and GERAIS
    // never gets a row.
    void numberingOffNeverTouchesTheCounter()
    {
        auto p = start(0, {"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=F"});
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        w.BitBtn1->click();
        QVERIFY(w.DBEdit3->isVisible() && !w.Edit6->isVisible());
        QCOMPARE(focus(), w.DBEdit3);
        keys::typeLine("777");
        w.BitBtn5->click();
        QCOMPARE(other("select PROTOCOLO from CARROS"), "777");
        QCOMPARE(counter(), "<none>");
    }

    // flag is the UM_NOVO_APOS_SALVAR value, and row is where the list stands after Salvar. "T"
    // opens a new insert (-1), "F" lands on row 5 (the sixth record, just saved), and an empty
    // value goes back to row 0.
    void afterSaving_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<int>("row"); // -1: a new record started
        QTest::newRow("T") << "T" << -1;
        QTest::newRow("F") << "F" << 5;
        QTest::newRow("empty") << "" << 0;
    }
    void afterSaving()
    {
        QFETCH(QString, flag);
        QFETCH(int, row);
        auto p = start(5, {"INICIARABERTO=T", "UM_NOVO_APOS_SALVAR=" + flag});
        ScriptedPrompter script;
        p->w().BitBtn1->click();
        // The protocol is set straight on the field, without automatic numbering, so the record
        // saves as 900.
        p->dm().IB_CARROSPROTOCOLO->setAsInteger(900);
        p->w().BitBtn5->click();
        QCOMPARE(other("select count(*) from CARROS"), "6");
        if (row < 0) {
            QCOMPARE(p->dm().IB_CARROS.state(), State::Insert);
        } else {
            QCOMPARE(p->dm().IB_CARROS.state(), State::Browse);
            QCOMPARE(p->dm().IB_CARROS.currentRow(), row);
        }
    }

    // Altering the sixth row restamps DATACADASTRO with the clock's day and leaves the office as
    // it was. After Salvar the list is back on the same row and record ID.
    void alterationStampsTodayAndComesBackToItsRow()
    {
        auto p = start(8, {"INICIARABERTO=T", "CAMPOESCRITORIO=T", "CAMPOSERVICO=T"});
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        w.DBGrid1->selectRow(5);
        const QString id = dm.IB_CARROSID->asString();
        const QString office = dm.IB_CARROSESCRITORIO->asString();
        w.BitBtn2->click(); // Alterar
        QCOMPARE(dm.IB_CARROS.state(), State::Edit);
        // Alterar puts the focus on the protocol field DBEdit3 first.
        QCOMPARE(focus(), w.DBEdit3);
        w.DBEdit1->setFocus();
        w.DBEdit1->selectAll();
        QTest::keyClicks(w.DBEdit1, "novo dono");
        w.BitBtn5->click();
        QCOMPARE(dm.IB_CARROS.currentRow(), 5);
        QCOMPARE(dm.IB_CARROSID->asString(), id);
        QCOMPARE(other("select NOME || '|' || DATACADASTRO || '|' || ESCRITORIO from CARROS where ID = " + id),
                 "NOVO DONO|2026-12-11|" + office);
    }

    // An office deleted from DESPACHANTES by another connection shows blank in the list once the
    // dataset is reopened. Alterar then Salvar stores NULL in ESCRITORIO instead of the vanished
    // code.
    void officeNoLongerInTheRegisterIsEmptied()
    {
        auto p = start(4, {"INICIARABERTO=T", "CAMPOESCRITORIO=T"});
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        const QString code = dm.IB_CARROSESCRITORIO->asString();
        const QString id = dm.IB_CARROSID->asString();
        execOnOtherConnection(db->path(), "delete from DESPACHANTES where CODIGO = '" + code + "'");
        dm.IB_DESPACHANTES.close();
        dm.IB_DESPACHANTES.open(); // the register as it now is
        QCOMPARE(w.DBLookupComboBox1->shownText(), QString());
        w.BitBtn2->click();
        w.BitBtn5->click();
        QCOMPARE(other("select coalesce(ESCRITORIO, '<null>') from CARROS where ID = " + id), "<null>");
    }

    // The two lookup datasets are closed by hand after Cancelar. An alteration started by typing
    // must still save the office and service read before, not empty them.
    void alterationTypedAfterCancelarKeepsOfficeAndService()
    {
        auto p = start(4, {"INICIARABERTO=T", "CAMPOESCRITORIO=T", "CAMPOSERVICO=T"});
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        const QString id = dm.IB_CARROSID->asString();
        const QString before = other("select ESCRITORIO || '|' || TIPOSERVICO from CARROS where ID = " + id);
        w.BitBtn2->click();
        w.BitBtn6->click(); // Cancelar: the rollback closes the two lists' datasets, which come back
        QVERIFY(dm.IB_DESPACHANTES.isOpen() && dm.IB_SERVICOS.isOpen());
        dm.IB_DESPACHANTES.close(); // as a reopening that failed would leave them
        dm.IB_SERVICOS.close();
        // Cancelar leaves the list on the first row, the record whose ID was read.
        QCOMPARE(dm.IB_CARROS.currentRow(), 0);
        w.DBEdit2->setFocus();
        QTest::keyClicks(w.DBEdit2, "x"); // typing starts the alteration
        QCOMPARE(dm.IB_CARROS.state(), State::Edit);
        w.BitBtn5->click();
        QCOMPARE(other("select ESCRITORIO || '|' || TIPOSERVICO from CARROS where ID = " + id), before);
    }

    // A search set on IB_CARROS by hand survives both Salvar and Cancelar: its SQL, the parameter,
    // the number of matches and the current row all come back.
    void searchKeptAcrossSalvarAndCancelar()
    {
        auto p = start(30, {"INICIARABERTO=T"});
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        const QStringList search = {"Select * from CARROS", "Where PROTOCOLO LIKE   :pPROTOCOLO", "ORDER BY PROTOCOLO desc"};
        dm.IB_CARROS.close();
        dm.IB_CARROS.setSelectSQL(search);
        dm.IB_CARROS.setParamText("pPROTOCOLO", "2%");
        dm.IB_CARROS.open();
        // Of protocols 1 to 30, 2 and 20 to 29 match '2%', which makes 11.
        QCOMPARE(dm.IB_CARROS.recordCount(), 11);
        w.DBGrid1->selectRow(3);
        w.BitBtn2->click();
        w.BitBtn5->click();
        QCOMPARE(dm.IB_CARROS.selectSQL(), search);
        QCOMPARE(dm.IB_CARROS.recordCount(), 11);
        QCOMPARE(dm.IB_CARROS.currentRow(), 3);
        w.BitBtn2->click();
        w.BitBtn6->click();
        QCOMPARE(dm.IB_CARROS.selectSQL(), search);
        QCOMPARE(dm.IB_CARROS.paramText(0), "2%");
        QCOMPARE(dm.IB_CARROS.recordCount(), 11);
        QCOMPARE(dm.IB_CARROS.currentRow(), 3);
        // Eleven, padded to ten digits.
        QCOMPARE(w.GroupBox1->title(), "Registros Visualizados: 0000000011");
    }

    // With CAMPOCOR and CAMPOSERVICO unset, Enter in the year field DBEdit4 goes straight to
    // Salvar, and Enter there saves.
    void enterFromTheYearSavesWithColourAndServiceHidden()
    {
        auto p = start(2, {"INICIARABERTO=T"});
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        w.BitBtn2->click();
        w.DBEdit4->setFocus();
        w.DBEdit4->selectAll();
        QTest::keyClicks(w.DBEdit4, "1999");
        QTest::keyClick(w.DBEdit4, Qt::Key_Return);
        QCOMPARE(focus(), w.BitBtn5);
        QTest::keyClick(w.BitBtn5, Qt::Key_Return);
        QCOMPARE(p->dm().IB_CARROS.state(), State::Browse);
        QCOMPARE(other("select ANO from CARROS where PROTOCOLO = 1"), "1999");
    }

    // Enter in the open popup chooses the entry and keeps the focus on the list; only an Enter on
    // the closed list moves on to DBEdit2.
    void enterInAnOpenListOnlyChooses()
    {
        auto p = start(2, {"INICIARABERTO=T", "CAMPOESCRITORIO=T"});
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        w.BitBtn2->click();
        ui::DBLookupComboBox* list = w.DBLookupComboBox1;
        QCOMPARE(list->count(), 6); // each office once
        list->setFocus();
        // Setting the field to 101 puts the list on index 0, so Down then Return should choose
        // index 1.
        p->dm().IB_CARROSESCRITORIO->setAsString("101");
        const int before = list->currentIndex();
        QCOMPARE(before, 0);
        list->showPopup();
        // The popup shows through the event loop, hence QTRY_VERIFY polling for it.
        QTRY_VERIFY(list->view()->isVisible());
        QTest::keyClick(list->view(), Qt::Key_Down);
        QTest::keyClick(list->view(), Qt::Key_Return);
        QTRY_VERIFY(!list->view()->isVisible());
        QCOMPARE(focus(), list); // chosen, not moved on
        QCOMPARE(list->currentIndex(), before + 1);
        QCOMPARE(p->dm().IB_CARROSESCRITORIO->asString(), list->shownText());
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(focus(), w.DBEdit2); // the next Enter moves on
    }

    void buttonsAnswerTheirAltShortcuts()
    {
        auto p = start(2, {"INICIARABERTO=T", "CAMPOESCRITORIO=T", "CAMPOSERVICO=T"});
        ScriptedPrompter script;
        // A shortcut presses its button as a click would, a moment later.
        QTest::keyClick(focus(), Qt::Key_N, Qt::AltModifier); // &Novo of the shown tab only
        QTRY_COMPARE(p->dm().IB_CARROS.state(), State::Insert);
        // Only IB_CARROS enters Insert; IB_DESPACHANTES stays in Browse.
        QCOMPARE(p->dm().IB_DESPACHANTES.state(), State::Browse);
        QTest::keyClick(focus(), Qt::Key_C, Qt::AltModifier); // &Cancelar
        QTRY_COMPARE(p->dm().IB_CARROS.state(), State::Browse);
        QTest::keyClick(focus(), Qt::Key_A, Qt::AltModifier); // &Alterar
        QTRY_COMPARE(p->dm().IB_CARROS.state(), State::Edit);
    }

    // With CAMPODATA=T, 31/02/2024 raises an Error on leaving DBEdit9 and the focus returns there.
    // The leap day 29/02/2024 then passes on to DBEdit8 with no second prompt.
    void wrongDateIsRefusedOnLeavingTheField()
    {
        auto p = start(2, {"INICIARABERTO=T", "CAMPODATA=T"});
        ScriptedPrompter script;
        script.then(Prompt::Error);
        TF_Principal& w = p->w();
        w.BitBtn2->click();
        w.DBEdit9->setFocus();
        keys::typeLine("31022024");
        QTRY_COMPARE(script.shown.size(), 1);
        QCOMPARE(script.shown[0].text, "'31/02/2024' não é uma data válida");
        QTRY_COMPARE(focus(), w.DBEdit9); // back for correcting
        keys::typeLine("29022024");
        QCOMPARE(focus(), w.DBEdit8);
        QTRY_COMPARE(p->dm().IB_CARROSDATA_PROTOCOLO->asDate(), QDate(2024, 2, 29)); // checked once the focus has moved
        QCOMPARE(focus(), w.DBEdit8);
        QCOMPARE(script.shown.size(), 1);
    }

    // Refused once by Enter, the same text is refused again when the clerk leaves it by a click,
    // and every refusal names the text as the edit shows it.
    void wrongDateIsRefusedEveryTimeTheFieldIsLeft()
    {
        // Three Error answers are scripted, one for each refusal expected: the Enter and the two
        // clicks.
        auto p = start(2, {"INICIARABERTO=T"});
        ScriptedPrompter script;
        script.then(Prompt::Error).then(Prompt::Error).then(Prompt::Error);
        TF_Principal& w = p->w();
        w.BitBtn1->click(); // Novo
        w.DBEdit9->setFocus();
        keys::typeLine("12");
        QTRY_COMPARE(script.shown.size(), 1);
        // Only the day is typed; the mask shows the rest as underscores, and the refusal quotes
        // that masked text.
        QCOMPARE(script.shown[0].text, "'12/__/____' não é uma data válida");
        QTRY_COMPARE(focus(), w.DBEdit9);

        for (int click = 0; click < 2; ++click) { // a click on NOME, then again
            QTest::mouseClick(w.DBEdit1, Qt::LeftButton, {}, w.DBEdit1->rect().center());
            QTRY_COMPARE(script.shown.size(), 2 + click);
            QCOMPARE(script.shown.last().text, "'12/__/____' não é uma data válida");
            QTRY_COMPARE(focus(), w.DBEdit9);
        }
        QCOMPARE(w.DBEdit9->displayText(), "12/__/____"); // kept for correcting
        QVERIFY(p->dm().IB_CARROSDATA_PROTOCOLO->isNull());

        // A full date, 12/03/2025, lets the next click through and is stored.
        keys::retype(w.DBEdit9, "12032025");
        QTest::mouseClick(w.DBEdit1, Qt::LeftButton, {}, w.DBEdit1->rect().center());
        QTRY_COMPARE(p->dm().IB_CARROSDATA_PROTOCOLO->asDate(), QDate(2025, 3, 12));
        QCOMPARE(focus(), w.DBEdit1);
        // Still three: the accepted date adds no prompt.
        QCOMPARE(script.shown.size(), 3);
    }

    // The same with boxes that take the focus: each refusal brings the clerk back to the date.
    void wrongDateIsRefusedEveryTimeWithRealBoxes()
    {
        // ModalBoxes answers here instead of a script, so each refusal runs a real modal exec and
        // the focus truly leaves DBEdit9.
        auto p = start(2, {"INICIARABERTO=T"});
        ModalBoxes boxes;
        TF_Principal& w = p->w();
        w.BitBtn1->click(); // Novo
        w.DBEdit9->setFocus();
        keys::typeLine("12");
        QTRY_COMPARE(boxes.texts.size(), 1);
        QTRY_COMPARE(focus(), w.DBEdit9);
        QTest::mouseClick(w.DBEdit1, Qt::LeftButton, {}, w.DBEdit1->rect().center());
        QTRY_COMPARE(boxes.texts.size(), 2);
        QTRY_COMPARE(focus(), w.DBEdit9);
        QCOMPARE(boxes.texts, QStringList(2, "'12/__/____' não é uma data válida"));
        QVERIFY(p->dm().IB_CARROSDATA_PROTOCOLO->isNull());
    }

    // The first Confirm answers 0 and deletes nothing; the second answers 1, and the delete
    // reaches the table at once. The current record becomes protocol 2, while the title still
    // counts 3.
    void excluir()
    {
        auto p = start(3, {"INICIARABERTO=T"});
        ScriptedPrompter script;
        script.then(Prompt::Confirm, 0).then(Prompt::Confirm, 1);
        TF_Principal& w = p->w();
        w.BitBtn3->click();
        QCOMPARE(script.shown.value(0).text, "Deseja Apagar este Cliente?");
        QCOMPARE(other("select count(*) from CARROS"), "3");
        w.BitBtn3->click();
        QCOMPARE(other("select count(*) from CARROS"), "2"); // committed at once
        QCOMPARE(p->dm().IB_CARROSPROTOCOLO->asInteger(), 2);
        QCOMPARE(w.GroupBox1->title(), "Registros Visualizados: 0000000003"); // not re-read
    }

    // On an empty result Excluir still confirms, then reports an Error naming IB_CARROS.
    void excluirOnAnEmptyRegister()
    {
        auto p = start(0, {"INICIARABERTO=T"});
        ScriptedPrompter script;
        script.then(Prompt::Confirm, 1).then(Prompt::Error);
        TF_Principal& w = p->w();
        w.BitBtn3->setEnabled(true); // an empty result enables it (browsing)
        w.BitBtn3->click();
        QCOMPARE(script.shown.value(1).text, "IB_CARROS: Não é possível realizar esta operação em um arquivo vazio");
        QCOMPARE(script.shown.value(1).kind, Prompt::Error);
    }

    // A trigger created on another connection refuses inserts named RECUSADO. Salvar then shows
    // one Message and rolls back, leaving IB_GERAIS inactive. The typed record comes back in
    // Insert with its name and plate.
    void refusedSaveTakesTheFailurePathAndLosesNothingCommitted()
    {
        auto p = start(3, {"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T"});
        execOnOtherConnection(db->path(), "create exception RECUSA 'recusado'");
        execOnOtherConnection(db->path(), "create trigger CARROS_RECUSA for CARROS before insert as begin "
                                          "if (new.NOME = 'RECUSADO') then exception RECUSA; end");
        ScriptedPrompter script;
        script.then(Prompt::Message);
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        w.BitBtn1->click();
        dm.IB_CARROSNOME->setAsString("RECUSADO");
        dm.IB_CARROSPLACA->setAsString("ABC1234");
        w.BitBtn5->click();
        QCOMPARE(script.shown.value(0).text, "Ocorreu um erro na gravação dos dados");
        QVERIFY2(script.shown.value(0).detail.contains("voltaram ao formulário"), qPrintable(script.shown.value(0).detail));
        // Rolled back, and the record typed is back as a new one, ready for Salvar again.
        QCOMPARE(dm.IB_GERAIS.state(), State::Inactive);
        QCOMPARE(dm.IB_CARROS.state(), State::Insert);
        QCOMPARE(w.DBEdit1->text(), "RECUSADO");
        QCOMPARE(w.DBEdit6->text(), "ABC1234");
        QCOMPARE(dm.IB_CARROS.recordCount(), 3);
        // Both lookup datasets are open again after the rollback.
        for (db::Dataset* ds : {&dm.IB_DESPACHANTES, &dm.IB_SERVICOS}) QCOMPARE(ds->state(), State::Browse);
        QVERIFY(!w.BitBtn1->isEnabled() && w.BitBtn5->isEnabled() && w.BitBtn6->isEnabled());
        QCOMPARE(other("select count(*) from CARROS"), "3");
        QCOMPARE(counter(), "4"); // the counter was written before the vehicle, and stays
        QCOMPARE(w.Edit6->text(), "5");

        // The clerk corrects the name only: the second Salvar stores the rest as typed.
        keys::retype(w.DBEdit1, "ACEITO");
        // The corrected save takes protocol 5, the proposal shown, with no further prompt.
        w.BitBtn5->click();
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(other("select count(*) from CARROS"), "4");
        QCOMPARE(other("select PLACA || '|' || PROTOCOLO from CARROS where NOME = 'ACEITO'"), "ABC1234|5");
    }

    // Two threads, each with its own TDM and connection, draw 300 protocol numbers each. Saves and
    // failures must add up to 600, with at most 30 failures. Every saved row must have a distinct
    // protocol, the counter must end at the highest one saved, and GERAIS must keep one row.
    void twoWorkstationsNeverShareAProtocolNumber()
    {
        TestDb tdb(0);
        constexpr int perStation = 300;
        std::atomic<int> saved{0}, failed{0};
        auto station = [&] {
            TDM dm(tdb.path());
            dm.IBDatabase1.connect();
            dm.IBTransaction1.start();
            dm.IB_CARROS.open();
            for (int i = 0; i < perStation; ++i) {
                try {
                    const int n = dm.drawNextProtocol();
                    dm.IB_CARROS.append();
                    dm.IB_CARROSPROTOCOLO->setAsInteger(n);
                    dm.IB_CARROS.post();
                    // commitRetaining ends each round while keeping IB_CARROS open for the next
                    // append.
                    dm.IBTransaction1.commitRetaining();
                    ++saved;
                } catch (const db::Error&) {
                    ++failed; // the failure path: nothing handed out twice
                    dm.IBTransaction1.rollback();
                    // Reopened after the rollback so the next round appends to an open dataset.
                    dm.IB_CARROS.open();
                }
            }
        };
        std::unique_ptr<QThread> a(QThread::create(station)), b(QThread::create(station));
        a->start();
        b->start();
        // Five minutes each, so a stuck thread fails the test instead of hanging it.
        QVERIFY(a->wait(300000) && b->wait(300000));
        QCOMPARE(saved + failed, 2 * perStation);
        // perStation / 10 allows 30 failed rounds out of 600.
        QVERIFY2(failed <= perStation / 10, qPrintable(QString::number(failed)));
        QCOMPARE(readOther(tdb.path(), "select count(distinct PROTOCOLO) from CARROS"), QString::number(saved));
        QCOMPARE(readOther(tdb.path(), "select count(*) from CARROS"), QString::number(saved));
        QCOMPARE(readOther(tdb.path(), "select max(PROTOCOLO) from CARROS"), readOther(tdb.path(), "select PROTOCOLO from GERAIS"));
        QCOMPARE(readOther(tdb.path(), "select count(*) from GERAIS"), "1");
    }
};

QX_TEST_MAIN(TestVehicles)
#include "test_vehicles.moc"
