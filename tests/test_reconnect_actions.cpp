// Every action that reaches the database, run after an earlier one found the connection gone
// (the server killed and started again): it connects again first and works as if nothing had
// happened, with no box. An action that skipped the reconnect would meet the lost connection
// itself: its failure box, or work done on the old connection's closed datasets.
#include "app/QX.h"
#include "tests/Fixture.h"
#include "tests/TestServer.h"

#include "windows/U_Filtros.h"

#include <QApplication>
#include <QHeaderView>
#include <QTest>

using ui::Prompt;

namespace {

// Rows in each test database; the Novo check expects Edit6 to read "6", one past these five, and
// the Excluir check expects one row fewer afterwards.
constexpr int kVehicles = 5;

// What every action and check reaches; database is the server-prefixed path of the copy, which the
// Excluir check opens through readOrFailure to count the rows.
struct Scene {
    TF_Principal& w;
    TDM& dm;
    ScriptedPrompter& script;
    QString database;
};

// One row of the data-driven test: name becomes the QTest row name, act runs once after the
// connection was found lost, and done must then hold.
struct Action {
    const char* name;
    std::function<void(Scene&)> act;   // the clerk's action, the boxes it asks scripted
    std::function<bool(Scene&)> done;  // what it did, as after any other run of it
};

// Clicks the centre of the row's cell in column 1 through the viewport, so the grid's own mouse
// handling moves the current row, as a clerk's click would.
void clickRow(ui::DBGrid* grid, int row)
{
    const QRect cell = grid->visualRect(grid->model()->index(row, 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
}

// Built once as a function-local static, so the data function and the test function index the same
// table; each test row carries only an index into it.
const std::vector<Action>& actions()
{
    static const std::vector<Action> table = {
        {"Novo", [](Scene& s) { s.w.BitBtn1->click(); },
         [](Scene& s) { return s.dm.IB_CARROS.state() == db::State::Insert && s.w.Edit6->text() == "6"; }},
        {"Alterar", [](Scene& s) { s.w.BitBtn2->click(); },
         [](Scene& s) { return s.dm.IB_CARROS.state() == db::State::Edit; }},
        {"Excluir",
         [](Scene& s) {
             // The answer is queued before the click because the confirmation is asked inside it;
             // 1 confirms, and the test then requires every queued answer to have been used.
             s.script.then(Prompt::Confirm, 1);
             s.w.BitBtn3->click();
         },
         [](Scene& s) { return readOrFailure(s.database, "select count(*) from CARROS") == QString::number(kVehicles - 1); }},
        {"Pesquisar",
         [](Scene& s) {
             // The search prompt is answered with "*", and done expects the vehicles open again
             // with all kVehicles rows.
             s.script.then(Prompt::Input, 1, "*");
             s.w.BitBtn4->click();
         },
         [](Scene& s) { return s.dm.IB_CARROS.isOpen() && s.dm.IB_CARROS.recordCount() == kVehicles; }},
        {"title click",
         [](Scene& s) {
             // The click lands 5 pixels into the NOME section at half the header's height, found
             // by name so column order does not matter; done expects Label32 to name the column
             // and the select to be ordered by it, with every row read again.
             QHeaderView* header = s.w.DBGrid1->horizontalHeader();
             const int column = s.w.DBGrid1->columnOf("NOME");
             QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                               QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
         },
         [](Scene& s) {
             return s.w.Label32->text() == "NOME" && s.dm.IB_CARROS.selectText().contains("ORDER BY NOME") &&
                    s.dm.IB_CARROS.isOpen() && s.dm.IB_CARROS.recordCount() == kVehicles;
         }},
        {"grid row clicked", [](Scene& s) { clickRow(s.w.DBGrid1, 3); },
         [](Scene& s) { return s.dm.IB_CARROS.currentRow() == 3 && s.w.DBEdit3->text() == "4"; }},
        {"typing into a bound edit",
         [](Scene& s) {
             // Focus first, so the key reaches the edit; the typed X must put the vehicle dataset
             // into Edit with the X in NOME.
             s.w.DBEdit1->setFocus();
             QTest::keyClick(s.w.DBEdit1, Qt::Key_X);
         },
         [](Scene& s) { return s.dm.IB_CARROS.state() == db::State::Edit && s.dm.IB_CARROSNOME->asString().contains('X'); }},
        {"choice in a lookup list", [](Scene& s) { emit s.w.DBLookupComboBox2->activated(0); },
         [](Scene& s) { return s.dm.IB_CARROS.state() == db::State::Edit && !s.dm.IB_CARROSTIPOSERVICO->asString().isEmpty(); }},
        {"Filtros",
         [](Scene& s) {
             // The dialog that opens is rejected at once; done only asks that the vehicle dataset
             // is still open, so the test rests on the reconnection and on no error box.
             s.script.thenWindow([](QDialog* d) { d->reject(); });
             s.w.BitBtn7->click();
         },
         [](Scene& s) { return s.dm.IB_CARROS.isOpen(); }},
        {"Relatório",
         [](Scene& s) {
             s.script.thenWindow([](QDialog* d) { d->reject(); });
             s.w.BitBtn8->click();
         },
         [](Scene& s) { return s.dm.IB_CARROS.isOpen(); }},
        {"Cópia de segurança",
         [](Scene& s) {
             s.script.thenWindow([](QDialog* d) { d->reject(); });
             s.w.SpeedButton4->click();
         },
         [](Scene& s) { return s.dm.IB_CARROS.isOpen(); }},
        {"Despachantes page", [](Scene& s) { s.w.PageControl1->setCurrentWidget(s.w.TabSheet3); },
         [](Scene& s) { return s.dm.IB_DESPACHANTES.isOpen(); }},
        {"Novo despachante",
         [](Scene& s) {
             s.w.PageControl1->setCurrentWidget(s.w.TabSheet4); // no handler of its own
             s.w.BitBtn11->click();
         },
         [](Scene& s) { return s.dm.IB_DESPACHANTES.state() == db::State::Insert; }},
        {"Novo serviço",
         [](Scene& s) {
             s.w.PageControl1->setCurrentWidget(s.w.TabSheet4);
             s.w.BitBtn17->click();
         },
         [](Scene& s) { return s.dm.IB_SERVICOS.state() == db::State::Insert; }},
        {"Insert in the services grid",
         [](Scene& s) {
             s.w.PageControl1->setCurrentWidget(s.w.TabSheet4);
             // Focus before the key, so the Insert key reaches the services grid.
             s.w.DBGrid3->setFocus();
             QTest::keyClick(s.w.DBGrid3, Qt::Key_Insert);
         },
         [](Scene& s) { return s.dm.IB_SERVICOS.state() == db::State::Insert; }},
    };
    return table;
}

} // namespace

class TestReconnectActions : public QObject {
    Q_OBJECT

private slots:
    // Runs before every row, so each starts with ui::setEnding(false) whatever an earlier test
    // left.
    void init() { ui::setEnding(false); }

    // One row per entry of actions(), named after it and carrying its index.
    void eachActionConnectsAgainFirst_data()
    {
        QTest::addColumn<int>("action");
        for (int i = 0; i < int(actions().size()); ++i) QTest::newRow(actions()[i].name) << i;
    }
    void eachActionConnectsAgainFirst()
    {
        QFETCH(int, action);
        // Each row gets its own database with kVehicles rows and its own server, so killing the
        // server touches only this row.
        TestDb tdb(kVehicles);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        ScriptedPrompter script;
        QStringList options = allRegisters("F");
        options << "INICIARABERTO=T" << "PROTOCOLO_AUTOMATICO=T";
        ProgramRun run(Config(server.prefix() + tdb.folder()).options(options));
        Scene s{run.w(), run.dm(), script, server.prefix() + tdb.path()};
        // The vehicles must have been read at start over the first connection, before it is lost.
        QCOMPARE(s.dm.IB_CARROS.recordCount(), kVehicles);

        // Killed and started again: the program's connection is now dead, but nothing has told the
        // program yet.
        server.kill();
        QVERIFY(server.start());
        // Novo reads the counter: the first call through the old connection finds it gone.
        script.then(Prompt::Error);
        s.w.BitBtn1->click();
        // Exactly one box, the scripted error; after it the connection must be marked lost and no
        // vehicle edit left open, the state every action starts from.
        QCOMPARE(script.shown.size(), 1);
        QVERIFY(s.dm.IBDatabase1.lost());
        QVERIFY(!s.dm.IB_CARROS.editing());

        // Boxes shown so far belong to the setup; only those the action adds are checked for
        // errors.
        const int before = int(script.shown.size());
        actions()[action].act(s);
        // Every answer queued for the action was used, so each box it was meant to ask was shown.
        QCOMPARE(script.pending(), 0);
        for (qsizetype i = before; i < script.shown.size(); ++i)
            QVERIFY2(script.shown[i].kind != Prompt::Error, qPrintable(script.shown[i].text));
        // The action left the connection no longer lost, and only then is its effect checked.
        QVERIFY(!s.dm.IBDatabase1.lost());
        QVERIFY(actions()[action].done(s));
    }

    // The connection lost while the filter window is open: its OK connects again before it
    // reads, instead of telling the clerk the dates are wrong.
    void filterWindowConnectsAgainFirst()
    {
        TestDb tdb(kVehicles);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        ScriptedPrompter script;
        ProgramRun run(Config(server.prefix() + tdb.folder()).options({"INICIARABERTO=T"}));
        TDM& dm = run.dm();
        QCOMPARE(dm.IB_CARROS.recordCount(), kVehicles);
        bool found = false;
        // inWindow opens the filter window through BitBtn7 and runs the lambda while it is shown,
        // so the server is restarted with the window open.
        inWindow<TF_Filtros>(script, run.w().BitBtn7, [&](TF_Filtros& f) {
            server.kill();
            // If the server cannot start again the lambda returns and found stays false, which
            // fails the test below.
            if (!server.start()) return;
            try {
                // readCounter goes through the old connection and throws; found records that the
                // program now holds the connection as lost, the state the OK below starts from.
                dm.readCounter();
            } catch (const db::Error&) {
                found = dm.IBDatabase1.lost();
            }
            // CB1 turns the date filter on, with a range from 1900 to 2099; the check below
            // expects all kVehicles rows through it.
            f.CB1->setChecked(true);
            f.MaskEdit3->setText("01/01/1900");
            f.MaskEdit4->setText("31/12/2099");
            f.BitBtn1->click();
        });
        QVERIFY(found);
        QCOMPARE(script.pending(), 0);
        QVERIFY2(script.shown.size() == 1, qPrintable(script.shown.last().text)); // the window, no message
        QVERIFY(!dm.IBDatabase1.lost());
        // Open with every row: the OK connected again and read, instead of reporting the dates.
        QVERIFY(dm.IB_CARROS.isOpen());
        QCOMPARE(dm.IB_CARROS.recordCount(), kVehicles);
    }
};

QX_TEST_MAIN(TestReconnectActions)
#include "test_reconnect_actions.moc"
