/*
 * Drives the main window's two register tabs, offices and service types, through one set of cases:
 * tabOf turns a Register into that tab's controls, datasets, table and column names, so most data
 * rows run once per register. Each test makes a fresh database copy through start, or runs its own
 * TestServer when two programs share a database or the server must die during a save. Boxes the
 * program asks are answered by a ScriptedPrompter queued before the action that asks them. What
 * was committed is read back on another connection through other() or readOnOtherConnection, while
 * the program's datasets and controls show what the form holds.
 */
#include "tests/Fixture.h"
#include "tests/TestServer.h"

using db::State;
using keys::focus;
using keys::retype;
using ui::Prompt;

namespace {

// Which tab tabOf describes; data rows carry it as an int and turn it back with Register(reg).
enum Register { Offices, Services };


// The controls and datasets of one register tab, so that one table of cases can cover both.
struct Tab {
    QWidget* page;
    ui::DBGrid* grid;
    ui::BitBtn *novo, *alterar, *salvar, *cancelar, *excluir;
    ui::DBEdit* first;    // where Novo puts the focus
    ui::DBEdit* text;     // the name or the description
    db::Dataset* ds;
    db::Dataset* other;   // the other register's dataset
    // The field shown in text; the tests compare it with the upper-cased texts they type, and
    // rowOf searches it.
    db::Field* textField;
    // Table and column names spliced into the SQL the tests send over the other connection.
    QString table, textColumn;
    ui::DBLookupComboBox* list; // the vehicle form's list of this register
};

// For services first and text are the same DBEdit13, the form's description; for offices Novo
// focuses DBEdit12 while the name is DBEdit10. The pointers stay valid only while the ProgramRun
// lives.
Tab tabOf(ProgramRun& p, Register r)
{
    TF_Principal& w = p.w();
    TDM& dm = p.dm();
    if (r == Offices)
        return {w.TabSheet3, w.DBGrid2, w.BitBtn11, w.BitBtn12, w.BitBtn15, w.BitBtn13, w.BitBtn14, w.DBEdit12,
                w.DBEdit10, &dm.IB_DESPACHANTES, &dm.IB_SERVICOS, dm.IB_DESPACHANTESDESPACHANTE,
                "DESPACHANTES", "DESPACHANTE", w.DBLookupComboBox1};
    return {w.TabSheet4, w.DBGrid3, w.BitBtn17, w.BitBtn18, w.BitBtn16, w.BitBtn19, w.BitBtn20, w.DBEdit13,
            w.DBEdit13, &dm.IB_SERVICOS, &dm.IB_DESPACHANTES, dm.IB_SERVICOSSERVICO,
            "SERVICOS", "SERVICO", w.DBLookupComboBox2};
}

// The UserRole data of every item, the keys the list stores rather than the text it shows; the
// tests use it to see saved, renamed or deleted rows appear in or leave the vehicle form's list.
QStringList listKeys(QComboBox* c)
{
    QStringList t;
    for (int i = 0; i < c->count(); ++i) t << c->itemData(i, Qt::UserRole).toString();
    return t;
}

// fetchAll first, so that recordCount covers every row and not only those fetched so far; values
// compare as text, the first match wins and -1 means none.
int rowOf(db::Dataset* ds, db::Field* f, const QString& value)
{
    ds->fetchAll();
    for (int r = 0; r < ds->recordCount(); ++r)
        if (ds->valueAt(r, f->index()).asText() == value) return r;
    return -1;
}

} // namespace

class TestRegisters : public QObject {
    Q_OBJECT

    static constexpr int kDemo = 40; // the demo database: 6 offices, 8 service types, 40 vehicles
    // The copy of the current test; start replaces it, and other() and count() read whatever it
    // holds, so start must come before them.
    std::unique_ptr<TestDb> db;

    // A fresh copy of the empty or the demo database, and the program shown over it.
    std::unique_ptr<ProgramRun> start(bool withDemo, const QStringList& opts)
    {
        // withDemo false passes -1 instead of kDemo; the tests that do so expect both registers to
        // start empty.
        db = std::make_unique<TestDb>(withDemo ? kDemo : -1);
        return std::make_unique<ProgramRun>(Config(db->folder()).options(opts), Wait::Active);
    }
    // Reads on another connection, so a value seen here is one the program committed, as the
    // comparisons rely on.
    QString other(const QString& sql) { return readOnOtherConnection(db->path(), sql); }
    QString count(const QString& table) { return other("select count(*) from " + table); }

private slots:
    void init() { ui::setEnding(false); }

    // Both registers under each of the flags T, F and empty given to allRegisters. typed holds one
    // entry per field in form order; stored is the new row as the database joins it: ID 7 after
    // the six demo offices and 9 after the eight service types, code and telephone as typed, name
    // and description upper-cased, and VALOR never typed, so coalesce shows <null>.
    void enterRunsThroughTheFormAndSaves_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QStringList>("typed");   // into each field, Enter after each
        QTest::addColumn<QString>("stored");      // the new row as the database holds it
        const QStringList office = {"ab1", QStringLiteral("escritório são paulo"), "(11) 5555-12x"};
        const QString officeRow = QStringLiteral("7|ab1|ESCRITÓRIO SÃO PAULO|(11) 5555-12x");
        const QStringList service = {QStringLiteral("vistoria cautelar nº 2")};
        const QString serviceRow = QStringLiteral("9|VISTORIA CAUTELAR Nº 2|<null>");
        for (const QString flag : {"T", "F", ""}) {
            QTest::addRow("office, option '%s'", qPrintable(flag)) << int(Offices) << flag << office << officeRow;
            QTest::addRow("service, option '%s'", qPrintable(flag)) << int(Services) << flag << service << serviceRow;
        }
    }
    void enterRunsThroughTheFormAndSaves()
    {
        QFETCH(int, reg);
        QFETCH(QString, flag);
        QFETCH(QStringList, typed);
        QFETCH(QString, stored);
        auto p = start(true, allRegisters(flag));
        ScriptedPrompter script;
        Tab t = tabOf(*p, Register(reg));
        p->w().PageControl1->setCurrentWidget(t.page);
        // The new row is expected at this index after the save: for offices before is 6, so row 6
        // must hold section 2 of officeRow, "ESCRITÓRIO SÃO PAULO".
        const int before = t.ds->recordCount();

        t.novo->click();
        QCOMPARE(t.ds->state(), State::Insert);
        // Novo opens an insert and puts the focus on first.
        QCOMPARE(focus(), t.first);
        // Enter after each field moves the focus on; after the last one it must stand on Salvar.
        for (const QString& s : typed) keys::typeLine(s);
        QCOMPARE(focus(), t.salvar);
        keys::enter(); // Enter on Salvar saves
        // Any box fails the test, listing the prompts the script did not expect.
        QVERIFY2(script.shown.isEmpty(), qPrintable(script.unexpected.join(" | ")));

        // The highest ID is the row just saved, read back with its fields joined by '|'.
        const QString row = reg == Offices
                                ? other("select ID || '|' || CODIGO || '|' || DESPACHANTE || '|' || TELEFONE from DESPACHANTES "
                                        "where ID = (select max(ID) from DESPACHANTES)")
                                : other("select ID || '|' || SERVICO || '|' || coalesce(VALOR, '<null>') from SERVICOS "
                                        "where ID = (select max(ID) from SERVICOS)");
        QCOMPARE(row, stored); // committed: another connection reads it
        QCOMPARE(t.ds->recordCount(), before + 1);
        // The saved row stands last until the register is read again, out of its order.
        QCOMPARE(t.ds->valueAt(before, t.textField->index()).asText(), stored.section('|', reg == Offices ? 2 : 1, reg == Offices ? 2 : 1));
        // With T the form goes straight on to a new row after the saved one, focus back on the
        // first field; with F or no value it browses the saved row, the browsing buttons enabled
        // and Salvar off.
        if (flag == u"T") {
            QCOMPARE(t.ds->state(), State::Insert);
            QCOMPARE(t.ds->currentRow(), before + 1);
            QCOMPARE(focus(), t.first);
        } else {
            QCOMPARE(t.ds->state(), State::Browse);
            QCOMPARE(t.ds->currentRow(), before);
            QVERIFY(t.novo->isEnabled() && t.alterar->isEnabled() && t.grid->isEnabled() && !t.salvar->isEnabled());
        }
        // The vehicle form's list offers it at once.
        const QString key = reg == Offices ? "ab1" : stored.section('|', 1, 1);
        QVERIFY2(listKeys(t.list).contains(key), qPrintable(listKeys(t.list).join(",")));
    }

    // newRowFollows is the state expected after Salvar: Insert when a new row follows the
    // alteration, Browse otherwise.
    void alterarAndSalvar_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("flag");
        QTest::addColumn<bool>("newRowFollows");
        QTest::newRow("office, T") << int(Offices) << "T" << true; // after an alteration too
        QTest::newRow("office, F") << int(Offices) << "F" << false;
        QTest::newRow("service, T") << int(Services) << "T" << false; // only after a new one
        QTest::newRow("service, empty") << int(Services) << "" << false;
    }
    void alterarAndSalvar()
    {
        QFETCH(int, reg);
        QFETCH(QString, flag);
        QFETCH(bool, newRowFollows);
        auto p = start(true, allRegisters(flag));
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        Tab t = tabOf(*p, Register(reg));
        w.PageControl1->setCurrentWidget(t.page);
        // Selecting row 2 through the grid's model makes it the dataset's current row, as a click
        // would.
        t.grid->setCurrentIndex(t.grid->model()->index(2, 0)); // a click on the third row
        QCOMPARE(t.ds->currentRow(), 2);
        const QString id = t.ds->field(0)->asString();
        const QString where = " from " + t.table + " where ID = " + id;
        // VALOR is read before the alteration; the later check that it is not "<null>" keeps the
        // equality from passing on an empty column.
        const QString valorBefore = reg == Services ? other("select VALOR" + where) : QString();

        t.alterar->click();
        QCOMPARE(t.ds->state(), State::Edit);
        QCOMPARE(focus(), t.first);
        // Offices alter the telephone in DBEdit11; services alter the description, which is stored
        // upper-cased.
        if (reg == Offices) retype(w.DBEdit11, "(21) 2222-0000");
        else retype(w.DBEdit13, QStringLiteral("vistoria móvel"));
        t.salvar->click();
        QVERIFY(script.shown.isEmpty());

        if (reg == Offices) QCOMPARE(other("select TELEFONE" + where), "(21) 2222-0000");
        else {
            QCOMPARE(other("select SERVICO" + where), QStringLiteral("VISTORIA MÓVEL"));
            QCOMPARE(other("select VALOR" + where), valorBefore); // written back as read
            QVERIFY(valorBefore != "<null>");
        }
        QCOMPARE(t.ds->state(), newRowFollows ? State::Insert : State::Browse);
        // Without a following new row the dataset stays on the altered row, found by its ID.
        if (!newRowFollows) QCOMPARE(t.ds->field(0)->asString(), id); // still on the altered row
        // An alteration adds no row: still 6 offices and 8 service types, the demo's counts.
        QCOMPARE(count(t.table), reg == Offices ? "6" : "8");
    }

    void alterarOnAnEmptyRegisterAddsARow_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("flag");
        QTest::newRow("office, T") << int(Offices) << "T";
        QTest::newRow("office, F") << int(Offices) << "F";
        QTest::newRow("service, T") << int(Services) << "T";
        QTest::newRow("service, F") << int(Services) << "F";
    }
    // On the empty database Alterar is enabled because the dataset browses an empty result; with
    // no row to alter it inserts, so the first row stored gets ID 1 and the text upper-cased.
    void alterarOnAnEmptyRegisterAddsARow()
    {
        QFETCH(int, reg);
        QFETCH(QString, flag);
        auto p = start(false, allRegisters(flag));
        ScriptedPrompter script;
        Tab t = tabOf(*p, Register(reg));
        p->w().PageControl1->setCurrentWidget(t.page);
        QCOMPARE(t.ds->recordCount(), 0);
        QVERIFY(t.alterar->isEnabled()); // browsing an empty result
        t.alterar->click();
        QCOMPARE(t.ds->state(), State::Insert);
        retype(t.text, "primeiro");
        t.salvar->click();
        QCOMPARE(other("select " + t.textColumn + " || '|' || ID from " + t.table), "PRIMEIRO|1");
        QCOMPARE(t.ds->state(), flag == u"T" ? State::Insert : State::Browse);
        QVERIFY(script.shown.isEmpty());
    }

    // Nothing stops a repeated code or an empty name: code 101 is stored a second time and the
    // name as null. The second half shows which fields upper-case: code and telephone keep "Ab",
    // the name becomes "AB", giving "AbABAb".
    void sameCodeTwiceAndCaseAsTyped()
    {
        auto p = start(true, allRegisters());
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        w.PageControl1->setCurrentWidget(w.TabSheet3);
        w.BitBtn11->click();
        // Each typeLine ends with Enter, moving to the next field; the final enter lands on Salvar
        // and saves.
        keys::typeLine("101"); // a code the register already holds
        keys::typeLine("");    // no name
        keys::typeLine("ramal b");
        keys::enter();
        QCOMPARE(other("select count(*) from DESPACHANTES where CODIGO = '101'"), "2");
        QCOMPARE(other("select coalesce(DESPACHANTE, '<null>') || '|' || TELEFONE from DESPACHANTES where ID = 7"),
                 "<null>|ramal b");
        w.BitBtn11->click();
        keys::typeText("Ab", w.DBEdit12);
        keys::typeText("Ab", w.DBEdit10);
        keys::typeText("Ab", w.DBEdit11);
        QCOMPARE(w.DBEdit12->text() + w.DBEdit10->text() + w.DBEdit11->text(), "AbABAb");
    }

    // size is each column's length in characters; the last row types into the services grid's cell
    // editor instead of the form's edit.
    void textsStopAtTheColumnsLength_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("size");
        QTest::newRow("code") << int(Offices) << "DBEdit12" << "CODIGO" << 4;
        QTest::newRow("name") << int(Offices) << "DBEdit10" << "DESPACHANTE" << 60;
        QTest::newRow("telephone") << int(Offices) << "DBEdit11" << "TELEFONE" << 15;
        QTest::newRow("description") << int(Services) << "DBEdit13" << "SERVICO" << 40;
        QTest::newRow("description in the grid's cell") << int(Services) << "DBGrid3" << "SERVICO" << 40;
    }
    void textsStopAtTheColumnsLength()
    {
        QFETCH(int, reg);
        QFETCH(QString, control);
        QFETCH(QString, column);
        QFETCH(int, size);
        auto p = start(true, allRegisters());
        ScriptedPrompter script;
        Tab t = tabOf(*p, Register(reg));
        p->w().PageControl1->setCurrentWidget(t.page);
        // 80 characters, longer than every size in the data.
        const QString longText = QString("ABCDEFGHIJ").repeated(8);
        QWidget* target = p->w().findChild<QWidget*>(control);
        QVERIFY(target);
        // In the grid the first key opens the cell editor over the current row and the rest goes
        // into it, so this row edits an existing service instead of adding one.
        if (auto* grid = qobject_cast<ui::DBGrid*>(target)) {
            grid->setFocus();
            keys::typeText(longText.left(1), grid);
            QVERIFY(grid->openCellEditor());
            keys::typeText(longText.mid(1), grid->openCellEditor()); // typed on in the cell
            QCOMPARE(grid->openCellEditor()->text(), longText.left(size));
        } else {
            auto* e = static_cast<ui::DBEdit*>(target);
            // Typing, pasting and typing over a selection must each stop at size; the last typing
            // leaves the upper-case prefix in the field for Salvar.
            t.novo->click();
            keys::typeText(longText, e);
            QCOMPARE(e->text(), longText.left(size));
            e->clear();
            e->insert(longText.toLower()); // pasted
            QCOMPARE(e->text().size(), size);
            e->selectAll();
            keys::typeText(longText, e);
        }
        t.salvar->click();
        QVERIFY2(script.shown.isEmpty(), qPrintable(script.unexpected.join(" | ")));
        // Exactly one row holds the cut text, e.g. "ABCD" for the four-character code.
        QCOMPARE(other("select count(*) from " + t.table + " where " + column + " = '" + longText.left(size) + "'"), "1");
    }

    // answer is the scripted reply to the confirmation: 0 declines, 1 confirms.
    void excluir_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<int>("answer");
        QTest::newRow("office, Não") << int(Offices) << 0;
        QTest::newRow("office, Sim") << int(Offices) << 1;
        QTest::newRow("service, Não") << int(Services) << 0;
        QTest::newRow("service, Sim") << int(Services) << 1;
    }
    void excluir()
    {
        QFETCH(int, reg);
        QFETCH(int, answer);
        auto p = start(true, allRegisters());
        ScriptedPrompter script;
        script.then(Prompt::Confirm, answer);
        Tab t = tabOf(*p, Register(reg));
        p->w().PageControl1->setCurrentWidget(t.page);
        // One that vehicles name.
        const QString vehicleColumn = reg == Offices ? "ESCRITORIO" : "TIPOSERVICO";
        // The row deleted is one that vehicles still name: the smallest office code or service
        // description in CARROS, matched in the register by CODIGO or SERVICO.
        db::Field* key = reg == Offices ? p->dm().IB_DESPACHANTESCODIGO : p->dm().IB_SERVICOSSERVICO;
        const QString value = other("select min(" + vehicleColumn + ") from CARROS");
        const QString naming = "select count(*) from CARROS where " + vehicleColumn + " = '" + value + "'";
        const QString vehicles = other(naming);
        QVERIFY(vehicles.toInt() > 0);
        const int row = rowOf(t.ds, key, value);
        // The row must exist and not be last, so that a next row is there to become current after
        // the deletion.
        QVERIFY(row >= 0 && row < t.ds->recordCount() - 1);
        t.grid->setCurrentIndex(t.grid->model()->index(row, 0));
        const int before = t.ds->recordCount();
        // Read before the click, since the deletion shifts the rows.
        const QString next = t.ds->valueAt(row + 1, key->index()).asText();

        t.excluir->click();
        QCOMPARE(script.shown.value(0).kind, Prompt::Confirm);
        QCOMPARE(script.shown.value(0).caption, QStringLiteral("Confirmação"));
        QCOMPARE(script.shown.value(0).text, reg == Offices ? QStringLiteral("Deseja Apagar este Despachante?")
                                                            : QStringLiteral("Deseja Apagar este Serviço?"));
        // How many register rows still hold the value, read on the other connection.
        const QString left = other("select count(*) from " + t.table + " where " + key->fieldName() + " = '" + value + "'");
        if (answer == 0) {
            QCOMPARE(left, "1");
            QCOMPARE(t.ds->recordCount(), before);
            QCOMPARE(key->asString(), value);
        } else {
            QCOMPARE(left, "0"); // committed at once
            QCOMPARE(t.ds->recordCount(), before - 1);
            QCOMPARE(t.grid->model()->rowCount(), before - 1);
            QCOMPARE(key->asString(), next); // the next row is current
            QVERIFY(!listKeys(t.list).contains(value));
        }
        // Either answer leaves the vehicles that name the value as they were.
        QCOMPARE(other(naming), vehicles); // the vehicles keep what they name
        // Browse whether the box was answered yes or no.
        QCOMPARE(t.ds->state(), State::Browse);
    }

    // error is the text the scripted Error box must carry, naming the dataset.
    void excluirOnAnEmptyRegister_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("error");
        QTest::newRow("office") << int(Offices) << "IB_DESPACHANTES: Não é possível realizar esta operação em um arquivo vazio";
        QTest::newRow("service") << int(Services) << "IB_SERVICOS: Não é possível realizar esta operação em um arquivo vazio";
    }
    void excluirOnAnEmptyRegister()
    {
        QFETCH(int, reg);
        QFETCH(QString, error);
        auto p = start(false, allRegisters());
        ScriptedPrompter script;
        // On the empty register Excluir still asks: the Confirm is answered yes, and the deletion
        // then fails with the Error box.
        script.then(Prompt::Confirm, 1).then(Prompt::Error);
        Tab t = tabOf(*p, Register(reg));
        p->w().PageControl1->setCurrentWidget(t.page);
        QVERIFY(t.excluir->isEnabled());
        t.excluir->click();
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[1].text, error);
        QCOMPARE(t.ds->state(), State::Browse);
        // The grid's own deletion has no row to delete, and asks nothing.
        t.grid->setFocus();
        QTest::keyClick(t.grid, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(script.shown.size(), 2);
    }

    void cancelarLosesEveryTabsUnsavedWorkAndKeepsTheVehicleSearch_data()
    {
        QTest::addColumn<int>("reg");
        QTest::newRow("office") << int(Offices);
        QTest::newRow("service") << int(Services);
    }
    // A vehicle search with a parameter is set and a vehicle entry started before the register is
    // altered, so one Cancelar can be shown to reach all three.
    void cancelarLosesEveryTabsUnsavedWorkAndKeepsTheVehicleSearch()
    {
        QFETCH(int, reg);
        auto p = start(true, allRegisters());
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        Tab t = tabOf(*p, Register(reg));
        const QStringList search = {"Select * from CARROS", "Where PROTOCOLO LIKE   :pPROTOCOLO", "ORDER BY PROTOCOLO desc"};
        dm.IB_CARROS.close();
        dm.IB_CARROS.setSelectSQL(search);
        dm.IB_CARROS.setParamText("pPROTOCOLO", "2%");
        dm.IB_CARROS.open();
        w.BitBtn1->click(); // a vehicle entry in progress
        dm.IB_CARROSNOME->setAsString("NUNCA GRAVADO");
        w.PageControl1->setCurrentWidget(t.page);
        t.alterar->click();
        retype(t.text, "alterado sem salvar");
        // Demo counts: 6 offices and 8 service types; otherRows belongs to the register not shown.
        const int rows = reg == Offices ? 6 : 8, otherRows = reg == Offices ? 8 : 6;

        t.cancelar->click();
        QVERIFY(script.shown.isEmpty());
        QCOMPARE(t.ds->state(), State::Browse);
        // The register is read again and stands on its first row, without the unsaved text.
        QCOMPARE(t.ds->currentRow(), 0);
        QVERIFY(t.textField->asString() != "ALTERADO SEM SALVAR");
        QCOMPARE(t.grid->model()->rowCount(), rows);
        QVERIFY(t.novo->isEnabled() && t.alterar->isEnabled() && t.excluir->isEnabled() && !t.cancelar->isEnabled());
        // The shared rollback took the vehicle entry too; the vehicle grid shows its search again.
        QCOMPARE(dm.IB_CARROS.state(), State::Browse);
        QCOMPARE(dm.IB_CARROS.selectSQL(), search);
        // The parameter "2%" selects 11 of the 40 demo vehicles; the group title shows that count
        // padded to ten digits.
        QCOMPARE(dm.IB_CARROS.recordCount(), 11);
        QCOMPARE(w.GroupBox1->title(), "Registros Visualizados: 0000000011");
        QCOMPARE(count("CARROS"), "40");
        QCOMPARE(other("select count(*) from " + t.table + " where " + t.textColumn + " = 'ALTERADO SEM SALVAR'"), "0");
        // The other register is open again: its grid and the vehicle form's two lists are full.
        QCOMPARE(t.other->state(), State::Browse);
        QCOMPARE(t.other->recordCount(), otherRows);
        QCOMPARE(w.DBLookupComboBox1->count(), 6);
        QCOMPARE(w.DBLookupComboBox2->count(), 8);
    }

    // alteration picks Alterar instead of Novo for the save the database refuses.
    void refusedSaveTakesTheFailurePath_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<bool>("alteration");
        QTest::newRow("new office") << int(Offices) << false;
        QTest::newRow("altered office") << int(Offices) << true;
        QTest::newRow("new service") << int(Services) << false;
        QTest::newRow("altered service") << int(Services) << true;
    }
    void refusedSaveTakesTheFailurePath()
    {
        QFETCH(int, reg);
        QFETCH(bool, alteration);
        auto p = start(true, allRegisters());
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        Tab t = tabOf(*p, Register(reg));
        execOnOtherConnection(db->path(), "create exception RECUSA 'recusado pelo banco'");
        // The refusal is lifted by a row, not by dropping the trigger: a connection keeps its
        // statements prepared, and they keep the triggers they were prepared with.
        execOnOtherConnection(db->path(), "create table RECUSA_ATIVA (X integer)");
        execOnOtherConnection(db->path(), "insert into RECUSA_ATIVA values (1)");
        execOnOtherConnection(db->path(), "create trigger RECUSA_GRAVACAO for " + t.table + " before insert or update as begin "
                                          "if (new." + t.textColumn + " = 'RECUSADO' and exists (select 1 from RECUSA_ATIVA)) "
                                          "then exception RECUSA; end");
        ScriptedPrompter script;
        w.PageControl1->setCurrentWidget(t.page);
        t.novo->click();
        retype(t.text, "aceito");
        t.salvar->click(); // committed before the refused one
        QVERIFY(script.shown.isEmpty());

        // One Message is queued, the failure box of the refused Salvar; Alterar then acts on the
        // current row, Novo adds another.
        script.then(Prompt::Message);
        (alteration ? t.alterar : t.novo)->click();
        retype(t.text, "recusado");
        t.salvar->click();
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(script.shown[0].text, "Ocorreu um erro na gravação dos dados");
        QCOMPARE(script.shown[0].caption, "corvanta QX");
        QVERIFY2(script.shown[0].detail.contains("recusado pelo banco"), qPrintable(script.shown[0].detail));
        // Rolled back, and the record typed is back in the form, in the state it was in.
        QCOMPARE(t.ds->state(), alteration ? State::Edit : State::Insert);
        QCOMPARE(t.text->text(), "RECUSADO");
        QVERIFY(!t.novo->isEnabled() && t.salvar->isEnabled() && t.cancelar->isEnabled());
        // The vehicle dataset is left closed after the rollback.
        QCOMPARE(dm.IB_CARROS.state(), State::Inactive);
        QCOMPARE(t.other->state(), State::Browse); // the other register came back for the vehicle form
        QCOMPARE(other("select count(*) from " + t.table + " where " + t.textColumn + " = 'RECUSADO'"), "0");
        QCOMPARE(other("select count(*) from " + t.table + " where " + t.textColumn + " = 'ACEITO'"), "1");
        // 7 offices or 9 service types: the demo rows plus "ACEITO", nothing from the refused
        // save.
        QCOMPARE(count(t.table), reg == Offices ? "7" : "9");

        // Once the database takes it, the second Salvar stores it, once.
        execOnOtherConnection(db->path(), "delete from RECUSA_ATIVA");
        // Emptying RECUSA_ATIVA lifts the refusal for the trigger already prepared; the record put
        // back in the form is saved as it stands, with no new box.
        t.salvar->click();
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(t.ds->state(), State::Browse);
        QCOMPARE(other("select count(*) from " + t.table + " where " + t.textColumn + " = 'RECUSADO'"), "1");
        // An alteration replaced ACEITO, so the count stays 7 or 9; a new row makes it 8 or 10.
        QCOMPARE(count(t.table), reg == Offices ? (alteration ? "7" : "8") : (alteration ? "9" : "10"));

        // Showing the office tab again, or Novo, shows the register as stored.
        if (reg == Offices) {
            w.PageControl1->setCurrentWidget(w.TabSheet1);
            w.PageControl1->setCurrentWidget(w.TabSheet3);
        } else {
            // The services tab has no show handler, so Novo is what opens its register again.
            t.novo->click();
        }
        QVERIFY(t.ds->isOpen());
        QCOMPARE(t.ds->recordCount(), reg == Offices ? (alteration ? 7 : 8) : (alteration ? 9 : 10));
    }

    void refusedDeletionShowsTheEnginesMessageAndCommitsNothing_data()
    {
        QTest::addColumn<int>("reg");
        QTest::newRow("office") << int(Offices);
        QTest::newRow("service") << int(Services);
    }
    // The trigger refuses deleting the second row; the first is deleted in the grid without a
    // commit, and the refused Excluir must not commit that deletion either.
    void refusedDeletionShowsTheEnginesMessageAndCommitsNothing()
    {
        QFETCH(int, reg);
        auto p = start(true, allRegisters());
        Tab t = tabOf(*p, Register(reg));
        // Texts of the first two rows, taken before the trigger and the deletion.
        const QString first = t.ds->valueAt(0, t.textField->index()).asText();
        const QString second = t.ds->valueAt(1, t.textField->index()).asText();
        execOnOtherConnection(db->path(), "create exception PROTEGIDO 'registro protegido'");
        execOnOtherConnection(db->path(), "create trigger PROTEGE for " + t.table + " before delete as begin if (old." +
                                              t.textColumn + " = '" + second + "') then exception PROTEGIDO; end");
        ScriptedPrompter script;
        // Three boxes in order: the grid's deletion prompt, Excluir's confirmation, then the
        // engine's error.
        script.then(Prompt::GridDelete, 1).then(Prompt::Confirm, 1).then(Prompt::Error);
        p->w().PageControl1->setCurrentWidget(t.page);
        t.grid->setFocus();
        QTest::keyClick(t.grid, Qt::Key_Delete, Qt::ControlModifier); // the first row, not committed
        // With the first row gone from the dataset, the former second is current.
        QCOMPARE(t.textField->asString(), second);
        t.excluir->click();
        QCOMPARE(script.shown.size(), 3);
        QVERIFY2(script.shown[2].text.contains("registro protegido"), qPrintable(script.shown[2].text));
        QCOMPARE(t.textField->asString(), second); // still there
        // 5 or 7, one fewer than the demo's 6 or 8: the grid's deletion still stands in the
        // dataset.
        QCOMPARE(t.ds->recordCount(), reg == Offices ? 5 : 7);
        // No commit followed: the grid's deletion is still undone by a rollback.
        QCOMPARE(other("select count(*) from " + t.table + " where " + t.textColumn + " = '" + first + "'"), "1");
        // Novo then Cancelar rolls back, bringing the first row back as current.
        t.novo->click();
        t.cancelar->click();
        QCOMPARE(t.ds->recordCount(), reg == Offices ? 6 : 8);
        QCOMPARE(t.textField->asString(), first);
    }

    void gridDeletionWaitsForTheNextCommitOrRollback_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<bool>("commit"); // a save on the other tab; otherwise Cancelar
        QTest::newRow("office, committed by a service save") << int(Offices) << true;
        QTest::newRow("office, undone by Cancelar") << int(Offices) << false;
        QTest::newRow("service, committed by an office save") << int(Services) << true;
        QTest::newRow("service, undone by Cancelar") << int(Services) << false;
    }
    // Row 1 is deleted in the grid: the first Ctrl+Delete is declined and changes nothing, the
    // second is accepted and removes the row from dataset and grid while the database still holds
    // it.
    void gridDeletionWaitsForTheNextCommitOrRollback()
    {
        QFETCH(int, reg);
        QFETCH(bool, commit);
        auto p = start(true, allRegisters());
        ScriptedPrompter script;
        // Two grid prompts queued in order: declined, then accepted.
        script.then(Prompt::GridDelete, 0).then(Prompt::GridDelete, 1);
        TF_Principal& w = p->w();
        Tab t = tabOf(*p, Register(reg));
        Tab o = tabOf(*p, reg == Offices ? Services : Offices);
        w.PageControl1->setCurrentWidget(t.page);
        const int rows = t.ds->recordCount();
        t.grid->setCurrentIndex(t.grid->model()->index(1, 0));
        const QString gone = t.textField->asString();
        const QString where = " from " + t.table + " where " + t.textColumn + " = '" + gone + "'";
        t.grid->setFocus();
        QTest::keyClick(t.grid, Qt::Key_Delete, Qt::ControlModifier); // Cancela
        QCOMPARE(t.ds->recordCount(), rows);
        QTest::keyClick(t.grid, Qt::Key_Delete, Qt::ControlModifier); // OK
        QCOMPARE(script.shown.value(1).text, "Apaga registro?");
        QCOMPARE(script.shown.value(1).kind, Prompt::GridDelete);
        QCOMPARE(t.ds->recordCount(), rows - 1);
        QCOMPARE(t.grid->model()->rowCount(), rows - 1);
        QCOMPARE(other("select count(*)" + where), "1"); // not yet

        // A save on the other register commits the pending deletion with it; Novo and Cancelar on
        // this tab roll it back instead.
        if (commit) {
            w.PageControl1->setCurrentWidget(o.page);
            o.novo->click();
            retype(o.text, "qualquer");
            o.salvar->click();
            QCOMPARE(other("select count(*)" + where), "0");
        } else {
            t.novo->click();
            t.cancelar->click();
            QCOMPARE(other("select count(*)" + where), "1");
            QCOMPARE(t.ds->recordCount(), rows);
        }
        // Only the two grid prompts were shown; neither ending asks anything.
        QCOMPARE(script.shown.size(), 2);
    }

    // stored is the description expected afterwards; empty means the row keeps its description
    // from before.
    void typingIntoTheServiceGridEditsTheCell_data()
    {
        QTest::addColumn<QString>("ending"); // how the edit of the cell ends
        QTest::addColumn<QString>("stored");
        QTest::newRow("Enter, Enter, Enter") << "enter" << "LAVAGEM DO MOTOR";
        QTest::newRow("Escape") << "escape" << "";
        QTest::newRow("click on Cancelar") << "cancelar" << "";
        QTest::newRow("click on Salvar") << "salvar" << "LAVAGEM DO MOTOR";
    }
    void typingIntoTheServiceGridEditsTheCell()
    {
        QFETCH(QString, ending);
        QFETCH(QString, stored);
        auto p = start(true, allRegisters());
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        w.PageControl1->setCurrentWidget(w.TabSheet4);
        ui::DBGrid* g = w.DBGrid3;
        // Row 2 is made current; its ID, description and VALOR are read first for the final
        // comparison.
        g->setCurrentIndex(g->model()->index(2, 0));
        const QString id = dm.IB_SERVICOSID->asString();
        const QString before = dm.IB_SERVICOSSERVICO->asString();
        const QString valor = other("select VALOR from SERVICOS where ID = " + id);
        g->setFocus();
        // One letter typed into the focused grid opens a cell editor and puts the service into
        // Edit, with the buttons as after Alterar.
        keys::typeText("l", g);
        ui::DBEdit* cell = g->openCellEditor();
        QVERIFY(cell);
        QCOMPARE(focus(), cell);
        QCOMPARE(dm.IB_SERVICOS.state(), State::Edit);
        QVERIFY(!g->isEnabled() && !w.BitBtn17->isEnabled() && w.BitBtn16->isEnabled()); // the rules as after Alterar
        keys::typeText(QStringLiteral("avagem do motor"), cell); // the typing goes on in the cell
        // The cell, the field and the form's edit all hold the upper-cased text.
        QCOMPARE(cell->text(), "LAVAGEM DO MOTOR");
        QCOMPARE(dm.IB_SERVICOSSERVICO->asString(), "LAVAGEM DO MOTOR");
        QCOMPARE(w.DBEdit13->text(), "LAVAGEM DO MOTOR");
        // The editor stands over row 2's cell, its centre mapped into the grid's viewport.
        QVERIFY(g->visualRect(g->model()->index(2, 0)).contains(g->viewport()->mapFrom(cell->parentWidget(), cell->geometry().center())));

        // Enter closes the cell, moving to DBEdit13, then Salvar, then saves; Escape drops the
        // edit and gives the grid its focus back; Cancelar and Salvar are clicked with the mouse.
        if (ending == u"enter") {
            QTest::keyClick(cell, Qt::Key_Return);
            QVERIFY(!g->openCellEditor());
            QCOMPARE(focus(), w.DBEdit13); // the grid takes no keys now: on to the description
            keys::enter();
            QCOMPARE(focus(), w.BitBtn16);
            keys::enter();
        } else if (ending == u"escape") {
            QTest::keyClick(cell, Qt::Key_Escape);
            QVERIFY(!g->openCellEditor());
            QCOMPARE(dm.IB_SERVICOS.state(), State::Browse);
            QVERIFY(g->isEnabled());
            QCOMPARE(focus(), g);
        } else if (ending == u"cancelar") {
            QTest::mouseClick(w.BitBtn19, Qt::LeftButton);
        } else {
            QTest::mouseClick(w.BitBtn16, Qt::LeftButton);
        }
        QVERIFY(!g->openCellEditor());
        QCOMPARE(dm.IB_SERVICOS.state(), State::Browse);
        QVERIFY(script.shown.isEmpty());
        // VALOR is written back unchanged and SERVICO is either the new text or the old one; still
        // 8 service types.
        QCOMPARE(other("select SERVICO || '|' || VALOR from SERVICOS where ID = " + id),
                 (stored.isEmpty() ? before : stored) + '|' + valor);
        QCOMPARE(count("SERVICOS"), "8");
    }

    // newRow is the index the added row takes, -1 when the key only moves. Insert adds at the
    // current row; Down from row 7, the last of eight, appends at 8.
    void insertKeyAndMovingDownFromTheLastRow_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("newRow"); // where the new row stands; -1: none
        QTest::newRow("Insert on the fourth row") << 3 << int(Qt::Key_Insert) << 3;
        QTest::newRow("Insert on the first row") << 0 << int(Qt::Key_Insert) << 0;
        QTest::newRow("down from the last row") << 7 << int(Qt::Key_Down) << 8;
        QTest::newRow("down from the third row") << 2 << int(Qt::Key_Down) << -1;
    }
    void insertKeyAndMovingDownFromTheLastRow()
    {
        QFETCH(int, startRow);
        QFETCH(int, key);
        QFETCH(int, newRow);
        auto p = start(true, allRegisters("F"));
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        w.PageControl1->setCurrentWidget(w.TabSheet4);
        ui::DBGrid* g = w.DBGrid3;
        g->setCurrentIndex(g->model()->index(startRow, 0));
        const QString current = dm.IB_SERVICOSSERVICO->asString();
        g->setFocus();
        QTest::keyClick(g, Qt::Key(key));
        // Down from a row that is not last only moves one row, in Browse.
        if (newRow < 0) {
            QCOMPARE(dm.IB_SERVICOS.state(), State::Browse);
            QCOMPARE(dm.IB_SERVICOS.currentRow(), startRow + 1);
            return;
        }
        QCOMPARE(dm.IB_SERVICOS.state(), State::Insert);
        QCOMPARE(dm.IB_SERVICOS.currentRow(), newRow);
        QCOMPARE(g->model()->rowCount(), 9);
        // The added row shows "*" in its header, the grid holds 9 rows and is disabled while the
        // row is added.
        QCOMPARE(g->model()->headerData(newRow, Qt::Vertical).toString(), "*");
        QVERIFY(!g->isEnabled());
        QCOMPARE(focus(), w.DBEdit13); // the grid takes no keys while the row is added
        keys::typeLine("aaa nova");
        QCOMPARE(focus(), w.BitBtn16);
        keys::enter();
        QCOMPARE(other("select count(*) from SERVICOS where SERVICO = 'AAA NOVA' and VALOR is null"), "1");
        // After the save the new row keeps its index and the row that was current stands one
        // lower; a row appended at 8 has none after it.
        QCOMPARE(dm.IB_SERVICOS.valueAt(newRow, dm.IB_SERVICOSSERVICO->index()).asText(), "AAA NOVA"); // keeps its place
        if (newRow < 8) QCOMPARE(dm.IB_SERVICOS.valueAt(newRow + 1, dm.IB_SERVICOSSERVICO->index()).asText(), current);
        QVERIFY(script.shown.isEmpty());
    }

    // Adds office 900 and a service, renames a service that vehicles carry, then builds a vehicle
    // from the two lists.
    void registersFeedANewVehicleAndRenamingKeepsTheVehicles()
    {
        auto p = start(true, allRegisters("F"));
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        w.PageControl1->setCurrentWidget(w.TabSheet3);
        w.BitBtn11->click();
        keys::typeLine("900");
        keys::typeLine(QStringLiteral("escritório novo"));
        keys::typeLine("");
        keys::enter();
        w.PageControl1->setCurrentWidget(w.TabSheet4);
        w.BitBtn17->click();
        keys::typeLine(QStringLiteral("zzz serviço novo"));
        keys::enter();

        // Renaming a service type that vehicles carry.
        const QString old = other("select TIPOSERVICO from CARROS where ID = 1");
        // The service of vehicle 1 is renamed; the vehicles carrying it keep the old text, while
        // the list offers only the new name.
        const QString carrying = other("select count(*) from CARROS where TIPOSERVICO = '" + old + "'");
        w.DBGrid3->setCurrentIndex(w.DBGrid3->model()->index(rowOf(&dm.IB_SERVICOS, dm.IB_SERVICOSSERVICO, old), 0));
        w.BitBtn18->click();
        retype(w.DBEdit13, "renomeado");
        w.BitBtn16->click();
        QCOMPARE(other("select count(*) from CARROS where TIPOSERVICO = '" + old + "'"), carrying);
        QVERIFY(listKeys(w.DBLookupComboBox2).contains("RENOMEADO"));
        QVERIFY(!listKeys(w.DBLookupComboBox2).contains(old));

        // A new vehicle takes the new office and service from the form's lists.
        w.PageControl1->setCurrentWidget(w.TabSheet1);
        w.BitBtn1->click();
        // Protocol 77 is set directly, so that the stored vehicle can be found by it.
        dm.IB_CARROSPROTOCOLO->setAsInteger(77);
        w.DBLookupComboBox1->setFocus();
        QTest::keyClick(w.DBLookupComboBox1, Qt::Key_End); // the new office stands last
        QCOMPARE(w.DBLookupComboBox1->shownText(), "900");
        w.DBLookupComboBox2->setFocus();
        QTest::keyClick(w.DBLookupComboBox2, Qt::Key_End);
        QCOMPARE(w.DBLookupComboBox2->shownText(), QStringLiteral("ZZZ SERVIÇO NOVO"));
        w.BitBtn5->click();
        QVERIFY2(script.shown.isEmpty(), qPrintable(script.unexpected.join(" | ")));
        // The vehicle carries the code and description the two lists gave it.
        QCOMPARE(other("select ESCRITORIO || '|' || TIPOSERVICO from CARROS where PROTOCOLO = 77"),
                 QStringLiteral("900|ZZZ SERVIÇO NOVO"));
    }

    // With both registers closed and an office added from another connection, making the office
    // tab current opens its register again with the new row, while the services tab stays closed.
    void officeTabShownReadsTheRegisterAgain()
    {
        auto p = start(true, allRegisters());
        ScriptedPrompter script;
        TF_Principal& w = p->w();
        TDM& dm = p->dm();
        w.BitBtn2->click();
        w.BitBtn6->click(); // the vehicle tab's Cancelar rolls back, and brings both registers back
        QCOMPARE(dm.IB_DESPACHANTES.state(), State::Browse);
        QCOMPARE(dm.IB_SERVICOS.state(), State::Browse);
        QCOMPARE(w.DBGrid2->model()->rowCount(), 6);
        QVERIFY(!listKeys(w.DBLookupComboBox1).isEmpty() && !listKeys(w.DBLookupComboBox2).isEmpty());
        dm.IB_DESPACHANTES.close(); // as a failed open would leave them
        dm.IB_SERVICOS.close();
        execOnOtherConnection(db->path(), "insert into DESPACHANTES (ID, CODIGO) values (50, 'OUT')"); // another workstation
        w.PageControl1->setCurrentWidget(w.TabSheet3);
        QCOMPARE(dm.IB_DESPACHANTES.state(), State::Browse);
        QCOMPARE(w.DBGrid2->model()->rowCount(), 7);
        QVERIFY(listKeys(w.DBLookupComboBox1).contains("OUT"));
        w.PageControl1->setCurrentWidget(w.TabSheet4); // no show handler: only Novo until reopened
        QCOMPARE(dm.IB_SERVICOS.state(), State::Inactive);
        // On the closed services register only Novo is enabled; it opens the register and inserts,
        // and the count shows the 8 demo rows.
        QVERIFY(w.BitBtn17->isEnabled() && !w.BitBtn18->isEnabled() && !w.BitBtn20->isEnabled());
        w.BitBtn17->click();
        QCOMPARE(dm.IB_SERVICOS.state(), State::Insert);
        QCOMPARE(dm.IB_SERVICOS.recordCount(), 8);
        QVERIFY(script.shown.isEmpty());
    }

    // ---- over a server of the test's own

    void twoWorkstationsAlterTheSameRow_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("first"); // what the first workstation does to the row
        QTest::newRow("office altered and saved") << int(Offices) << "alter";
        QTest::newRow("office deleted") << int(Offices) << "delete";
        QTest::newRow("office deleted in the grid, not committed") << int(Offices) << "grid";
        QTest::newRow("service altered and saved") << int(Services) << "alter";
    }
    // Two programs on one server both start altering the first row. The first alters and saves,
    // deletes with Excluir, or deletes in the grid without committing; the second's Salvar must
    // then fail with the save error, its typed value kept in the form.
    void twoWorkstationsAlterTheSameRow()
    {
        QFETCH(int, reg);
        QFETCH(QString, first);
        TestDb tdb(kDemo);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        const Config config = Config(server.prefix() + tdb.folder()).options(allRegisters("F"));
        ScriptedPrompter script;
        // Both programs connect to the same database on the server with the same options.
        ProgramRun a(config, Wait::Nothing), b(config, Wait::Nothing);
        QVERIFY(a.dm().IBDatabase1.connected() && b.dm().IBDatabase1.connected());
        Tab ta = tabOf(a, Register(reg)), tb = tabOf(b, Register(reg));
        a.w().PageControl1->setCurrentWidget(ta.page);
        b.w().PageControl1->setCurrentWidget(tb.page);
        const QString id = ta.ds->field(0)->asString();
        const QString original = ta.textField->asString();
        // Both stand on the same first row.
        QCOMPARE(tb.ds->field(0)->asString(), id);

        // Both start altering the first row.
        ta.alterar->click();
        tb.alterar->click();
        if (first == u"alter") {
            retype(ta.text, "da primeira");
            ta.salvar->click();
        } else if (first == u"delete") {
            ta.cancelar->click();
            script.then(Prompt::Confirm, 1);
            ta.excluir->click();
        } else {
            ta.cancelar->click();
            script.then(Prompt::GridDelete, 1);
            QTest::keyClick(ta.grid, Qt::Key_Delete, Qt::ControlModifier);
        }
        QCOMPARE(ta.ds->state(), State::Browse);
        script.then(Prompt::Message);
        retype(tb.text, "da segunda");
        tb.salvar->click();
        // With delete and grid the first workstation's own Confirm or GridDelete box came first,
        // so the error is the second box.
        QCOMPARE(script.shown.size(), first == u"alter" ? 1 : 2); // the first save reported nothing
        QCOMPARE(script.shown.last().text, "Ocorreu um erro na gravação dos dados");
        QCOMPARE(script.pending(), 0);
        // B's typed value is back: over the row as the database now holds it, or as a new row
        // when the row is gone.
        QCOMPARE(tb.ds->state(), first == u"delete" ? State::Insert : State::Edit);
        QCOMPARE(tb.text->text(), "DA SEGUNDA");
        QVERIFY(tb.salvar->isEnabled());

        const QString name = server.prefix() + tdb.path();
        const QString stored = readOnOtherConnection(name, "select coalesce(max(" + ta.textColumn + "), '<none>') from " +
                                                               ta.table + " where ID = " + id);
        QCOMPARE(stored, first == u"alter" ? "DA PRIMEIRA" : first == u"delete" ? "<none>" : original);
        QCOMPARE(readOnOtherConnection(name, "select count(*) from " + ta.table + " where " + ta.textColumn + " = 'DA SEGUNDA'"), "0");
        // The second workstation cancels, reads the register again and sees what the database holds.
        tb.cancelar->click();
        tb.novo->click();
        tb.cancelar->click();
        // After the read no row carries the second workstation's text.
        QCOMPARE(rowOf(tb.ds, tb.textField, "DA SEGUNDA"), -1);
    }

    void lostConnectionDuringASave_data()
    {
        QTest::addColumn<int>("reg");
        QTest::newRow("office") << int(Offices);
        QTest::newRow("service") << int(Services);
    }
    // A save with the server killed keeps the typed record; Novo says so again while the server is
    // away, and once it is back Novo brings the record into the form for a save that stores it.
    void lostConnectionDuringASave()
    {
        QFETCH(int, reg);
        TestDb tdb(kDemo);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        ScriptedPrompter script;
        ProgramRun p(Config(server.prefix() + tdb.folder()).options(allRegisters("F")), Wait::Nothing);
        QVERIFY(p.dm().IBDatabase1.connected());
        Tab t = tabOf(p, Register(reg));
        p.w().PageControl1->setCurrentWidget(t.page);
        t.novo->click();
        retype(t.text, "salvo antes");
        // "salvo antes" is committed before the server dies and must be there exactly once at the
        // end.
        t.salvar->click();
        QVERIFY(script.shown.isEmpty());

        t.novo->click();
        retype(t.text, "perdido");
        server.kill();
        script.then(Prompt::Message);
        t.salvar->click();
        QCOMPARE(script.shown.value(0).text, "Ocorreu um erro na gravação dos dados");
        QCOMPARE(script.shown.size(), 1);
        // Nothing can be read while the server is away: the program keeps what was typed.
        QVERIFY2(script.shown[0].detail.contains("guardou os valores digitados"), qPrintable(script.shown[0].detail));
        // The dataset is closed; Novo is enabled and Salvar is not.
        QCOMPARE(t.ds->state(), State::Inactive);
        QVERIFY(t.novo->isEnabled() && !t.salvar->isEnabled());
        script.then(Prompt::Message);
        t.novo->click(); // still away: kept, and said again
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(t.ds->state(), State::Inactive);

        QVERIFY(server.start());
        const QString name = server.prefix() + tdb.path();
        // Back: Novo brings the typed record back instead of an empty one.
        script.then(Prompt::Message);
        t.novo->click();
        // A third box, this one telling that the values returned to the form.
        QCOMPARE(script.shown.size(), 3);
        QVERIFY2(script.shown[2].detail.contains("voltaram ao formulário"), qPrintable(script.shown[2].detail));
        QCOMPARE(t.ds->state(), State::Insert);
        QCOMPARE(t.text->text(), "PERDIDO");
        // The save on the restarted server stores PERDIDO without a new box.
        t.salvar->click();
        QCOMPARE(script.shown.size(), 3);
        QCOMPARE(readOnOtherConnection(name, "select count(*) from " + t.table + " where " + t.textColumn + " = 'SALVO ANTES'"), "1");
        QCOMPARE(readOnOtherConnection(name, "select count(*) from " + t.table + " where " + t.textColumn + " = 'PERDIDO'"), "1");
    }
};

QX_TEST_MAIN(TestRegisters)
#include "test_registers.moc"
