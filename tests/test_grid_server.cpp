// The vehicle grid over a server of the test's own, as an office uses it: the grid reads the
// rows it shows, wherever the clerk goes; what it shows is what the database holds, in the
// query's order; the counter is the size of the result; a loss meets the lost-connection path.
#include "tests/Fixture.h"
#include "tests/TestServer.h"
#include "toolkit/DBGrid.h"
#include "toolkit/Preview.h"

#include <QScrollBar>
#include <QTest>

using ui::Prompt;

namespace {

constexpr int kVehicles = 600;
// Blocks of 20 rows, at most 4 kept: the register is 30 blocks, many screens.
const db::Paging kPaging{20, 4};

const QString kLost = QStringLiteral("A conexão com o banco de dados caiu");

// The protocols (one per vehicle here) of the rows of `carros`'s statement, with its parameter
// values, read whole on another connection: what the database holds, in that order.
QList<qint64> idsOnOtherConnection(const QString& database, const db::Dataset& carros)
{
    schema::Session s(database);
    db::Dataset ref(QStringLiteral("REF"), &s.database, &s.transaction);
    ref.addField(QStringLiteral("PROTOCOLO"), db::FieldType::Integer);
    ref.setSelectSQL(carros.selectSQL());
    for (int i = 0; i < carros.paramCount(); ++i) ref.setParamText(i, carros.paramText(i));
    ref.open();
    ref.fetchAll();
    QList<qint64> ids;
    for (int r = 0; r < ref.recordCount(); ++r) ids << ref.valueAt(r, 0).asInteger();
    ref.close();
    s.transaction.commit();
    return ids;
}

qint64 idAt(const db::Dataset& carros, int row)
{
    return carros.valueAt(row, carros.fieldByName("PROTOCOLO")->index()).asInteger();
}

} // namespace

class TestGridServer : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDb> db;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<Program> run;
    QString database;

    // The program over its own server, its grid read in the test's blocks from start-up; after
    // Salvar of a new vehicle the grid goes to its last row.
    TF_Principal& start(const QStringList& extra = {})
    {
        db = std::make_unique<TestDb>(kVehicles);
        server = std::make_unique<TestServer>();
        if (!server->started()) qFatal("%s", qPrintable(server->error()));
        database = server->prefix() + db->path();
        folder = std::make_unique<QTemporaryDir>();
        Config(server->prefix() + db->folder()).options(allRegisters("F") + extra).writeTo(folder->path());
        run = std::make_unique<Program>(folder->path() + u'/');
        run->DM->IB_CARROS.readOnDemand(kPaging);
        run->F_Principal->show(); // start-up runs here
        return *run->F_Principal;
    }
    db::Dataset& carros() { return run->DM->IB_CARROS; }
    int topRow() { return (*run->F_Principal).DBGrid1->rowAt(0); }
    // The rows the grid shows on its screen, as IDs.
    QList<qint64> idsOnScreen()
    {
        ui::DBGrid* g = (*run->F_Principal).DBGrid1;
        QCoreApplication::processEvents(); // painted: what it shows is read
        QList<qint64> ids;
        const int first = g->rowAt(0), last = g->rowAt(g->viewport()->height() - 1);
        const int end = last < 0 ? g->model()->rowCount() - 1 : last;
        for (int r = first; r >= 0 && r <= end; ++r) ids << g->model()->index(r, g->columnOf("PROTOCOLO")).data().toLongLong();
        return ids;
    }

private slots:
    void init() { ui::setEnding(false); }
    void cleanup()
    {
        run.reset();
        server.reset();
    }

    // The counter is the size of the result as the server has it, whatever another workstation
    // added or deleted since the last opening; the opening reads a screen, not the register.
    void counterExactAfterAnotherWorkstation()
    {
        TF_Principal& w = start();
        QTRY_COMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles));
        QVERIFY2(carros().rowsRead() < kVehicles / 4, qPrintable(QString::number(carros().rowsRead())));
        for (int p : {7001, 7002, 7003})
            execOnOtherConnection(database, QStringLiteral("insert into CARROS (ID, NOME, PROTOCOLO) values "
                                                           "(gen_id(CARROS_K, 1), 'OUTRA ESTACAO', %1)").arg(p));
        execOnOtherConnection(database, "delete from CARROS where PROTOCOLO in (5, 6)");
        ScriptedPrompter script;
        script.then(Prompt::Input, 1, "*"); // every vehicle again, in the same order
        w.BitBtn4Click();
        QTRY_COMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles + 1));
        QCOMPARE(carros().recordCount(), kVehicles + 1);
        QCOMPARE(readOrFailure(database, "select count(*) from CARROS"), QString::number(kVehicles + 1));
        QVERIFY(carros().rowsRead() < kVehicles / 4);
        // A search: the count of the same selection, with its parameters.
        script.then(Prompt::Input, 1, "outra");
        w.ComboBox1->setCurrentText("NOME");
        w.BitBtn4Click();
        QTRY_COMPARE(w.GroupBox1->title(), TDM::counterText(3));
    }

    // Wherever the clerk goes, the grid shows the rows the database holds there, in the order of
    // the query, reading those rows and not the rows between.
    void rowsInTheDatabasesOrder_data()
    {
        QTest::addColumn<QString>("action");
        for (const char* a : {"Ctrl+End", "scroll bar", "title click", "search"}) QTest::newRow(a) << QString::fromLatin1(a);
    }
    void rowsInTheDatabasesOrder()
    {
        QFETCH(QString, action);
        TF_Principal& w = start();
        if (!QTest::qWaitForWindowExposed(&w)) QSKIP("the window was not shown");
        ScriptedPrompter script;
        if (action == u"title click") {
            w.DBGrid1TitleClick("NOME"); // ascending by a column with ties and no index
            w.DBGrid1TitleClick("NOME"); // descending
        } else if (action == u"search") {
            script.then(Prompt::Input, 1, "ra");
            w.ComboBox1->setCurrentText("NOME");
            w.BitBtn4Click();
        }
        const QList<qint64> expected = idsOnOtherConnection(database, carros());
        QVERIFY(expected.size() > 5 * kPaging.blockRows);
        QCOMPARE(carros().recordCount(), int(expected.size()));
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(int(expected.size())));
        const int readAtOpening = carros().rowsRead();
        QVERIFY(readAtOpening <= 2 * kPaging.blockRows);

        if (action == u"Ctrl+End") {
            w.DBGrid1->setFocus();
            QTest::keyClick(w.DBGrid1, Qt::Key_End, Qt::ControlModifier);
            const int last = int(expected.size()) - 1;
            QCOMPARE(carros().currentRow(), last);
            QCOMPARE(w.DBGrid1->currentIndex().row(), last);
            QCOMPARE(run->DM->IB_CARROSPROTOCOLO->asInteger(), expected.last());
            QCOMPARE(idsOnScreen().last(), expected.last());
        } else if (action == u"scroll bar") {
            QScrollBar* bar = w.DBGrid1->verticalScrollBar();
            bar->setValue(bar->maximum() / 2);
            const QList<qint64> middle = idsOnScreen();
            QVERIFY(topRow() > kVehicles / 3);
            QCOMPARE(middle, expected.mid(topRow(), middle.size()));
            bar->setValue(0);
            const QList<qint64> top = idsOnScreen();
            QCOMPARE(top, expected.mid(0, top.size()));
        }
        // Only what was looked at was read.
        QVERIFY2(carros().rowsRead() <= readAtOpening + 3 * kPaging.blockRows, qPrintable(QString::number(carros().rowsRead())));
        // And row by row, the whole result is the database's, in its order.
        QList<qint64> shown;
        for (int r = 0; r < carros().recordCount(); ++r) shown << idAt(carros(), r);
        QCOMPARE(shown, expected);
        QVERIFY(carros().rowsHeld() <= kPaging.blockRows * kPaging.blocksKept);
        QCOMPARE(script.pending(), 0);
    }

    // A row posted is shown last until the next opening, whatever the order; opened again, it
    // takes its place in the order.
    void newRowLastUntilTheNextOpening()
    {
        start();
        TDM& dm = *run->DM;
        db::Dataset& c = carros();
        c.close();
        c.setSelectSQL({"select * from CARROS order by NOME"});
        c.open();
        c.setCurrentRow(kVehicles / 2);
        c.append();
        dm.IB_CARROSNOME->setAsString("AAAA PRIMEIRO PELO NOME");
        dm.IB_CARROSPROTOCOLO->setAsInteger(8000);
        c.post();
        dm.IBTransaction1.commitRetaining();
        QCOMPARE(c.recordCount(), kVehicles + 1);
        QCOMPARE(c.currentRow(), kVehicles);
        QCOMPARE(c.valueAt(kVehicles, dm.IB_CARROSNOME->index()).asText(), "AAAA PRIMEIRO PELO NOME");
        for (int r = 0; r < kVehicles; ++r) QVERIFY(c.valueAt(r, dm.IB_CARROSNOME->index()).asText() != "AAAA PRIMEIRO PELO NOME");
        c.close();
        c.open();
        QCOMPARE(c.recordCount(), kVehicles + 1);
        const int before = readOrFailure(database, "select count(*) from CARROS where NOME is null or NOME < 'AAAA PRIMEIRO PELO NOME'").toInt();
        QCOMPARE(c.valueAt(before, dm.IB_CARROSNOME->index()).asText(), "AAAA PRIMEIRO PELO NOME");
    }

    // Salvar of an alteration far down the grid comes back to that row, with what was typed, and
    // reads a screen, not the register; Salvar of a new vehicle then shows it last.
    void savesCostAScreen()
    {
        TF_Principal& w = start({QStringLiteral("PROTOCOLO_AUTOMATICO=F")});
        const int row = kVehicles - 37;
        carros().setCurrentRow(row);
        const qint64 id = run->DM->IB_CARROSID->asInteger();
        w.BitBtn2->click(); // Alterar
        run->DM->IB_CARROSNOME->setAsString("ALTERADO NO FIM");
        w.BitBtn5->click(); // Salvar
        QCOMPARE(carros().currentRow(), row);
        QCOMPARE(w.DBGrid1->currentIndex().row(), row);
        QCOMPARE(run->DM->IB_CARROSID->asInteger(), id);
        QCOMPARE(w.DBEdit1->text(), "ALTERADO NO FIM");
        QVERIFY2(carros().rowsRead() <= 3 * kPaging.blockRows, qPrintable(QString::number(carros().rowsRead())));

        w.BitBtn1->click(); // Novo
        run->DM->IB_CARROSPROTOCOLO->setAsInteger(9500);
        run->DM->IB_CARROSNOME->setAsString("NOVO");
        w.BitBtn5->click();
        QCOMPARE(carros().currentRow(), kVehicles); // the last row: 9500 is the last protocol
        QCOMPARE(w.DBEdit1->text(), "NOVO");
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles + 1));
        QVERIFY(carros().rowsRead() <= 3 * kPaging.blockRows);
    }

    // The final rows (Ctrl+End right after an opening, before the count has come) are the rows
    // the database holds at the end of that order: read backwards where the order allows it, by
    // position where it does not; a vehicle without a protocol sorts first ascending and last
    // descending either way.
    void finalRowsRightAfterAnOpening_data()
    {
        QTest::addColumn<QString>("order");
        for (const char* o : {"start", "protocol descending", "search by protocol order", "name descending"})
            QTest::newRow(o) << QString::fromLatin1(o);
    }
    void finalRowsRightAfterAnOpening()
    {
        QFETCH(QString, order);
        TF_Principal& w = start();
        if (!QTest::qWaitForWindowExposed(&w)) QSKIP("the window was not shown");
        execOnOtherConnection(database, "insert into CARROS (ID, NOME, PROTOCOLO) values (gen_id(CARROS_K, 1), 'SEM PROTOCOLO', null)");
        ScriptedPrompter script;
        if (order == u"start") {
            script.then(Prompt::Input, 1, "*");
            w.BitBtn4Click();
        } else if (order == u"protocol descending") {
            w.Label32->setText("PROTOCOLO"); // ordered ascending by protocol: the click reverses it
            w.DBGrid1->Tag = 0;
            w.DBGrid1TitleClick("PROTOCOLO");
            QVERIFY(carros().selectText().contains("desc"));
        } else if (order == u"search by protocol order") {
            script.then(Prompt::Input, 1, "ra");
            w.ComboBox1->setCurrentText("NOME");
            w.BitBtn4Click();
        } else {
            w.DBGrid1TitleClick("NOME");
            w.DBGrid1TitleClick("NOME");
        }
        QVERIFY(carros().countState() != db::Dataset::Count::Exact); // nothing has waited for the count yet
        const int readAtOpening = carros().rowsRead();
        w.DBGrid1->setFocus();
        QTest::keyClick(w.DBGrid1, Qt::Key_End, Qt::ControlModifier);
        const QList<qint64> expected = idsOnOtherConnection(database, carros());
        QVERIFY(expected.size() > 5 * kPaging.blockRows);
        const int last = int(expected.size()) - 1;
        QCOMPARE(carros().currentRow(), last);
        QCOMPARE(w.DBGrid1->currentIndex().row(), last);
        const QList<qint64> screen = idsOnScreen();
        QVERIFY(screen.size() > 5);
        QCOMPARE(screen, expected.mid(expected.size() - screen.size()));
        QCOMPARE(run->DM->IB_CARROSPROTOCOLO->asInteger(), expected.last());
        QVERIFY2(carros().rowsRead() <= readAtOpening + 2 * kPaging.blockRows, qPrintable(QString::number(carros().rowsRead())));
        QTRY_COMPARE(w.GroupBox1->title(), TDM::counterText(int(expected.size())));
        QCOMPARE(carros().currentRow(), last);
        QList<qint64> shown;
        for (int r = 0; r < carros().recordCount(); ++r) shown << idAt(carros(), r);
        QCOMPARE(shown, expected);
        QVERIFY(carros().rowsHeld() <= kPaging.blockRows * kPaging.blocksKept);
        QCOMPARE(script.pending(), 0);
    }

    // Salvar of a new vehicle reopens the grid on its previous count and the new row: until the
    // server's count comes, the grid shows that guess with the new row last; then the count of
    // what the database holds, another workstation's rows included, and still the new row.
    void countComesAfterASave_data()
    {
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("change");
        QTest::newRow("another workstation added") << QStringLiteral("insert into CARROS (ID, NOME, PROTOCOLO) select "
                                                                     "gen_id(CARROS_K, 1), 'OUTRA', 7000 + PROTOCOLO from CARROS where PROTOCOLO <= 2")
                                                   << 2;
        QTest::newRow("another workstation deleted") << QStringLiteral("delete from CARROS where PROTOCOLO between 100 and 104") << -5;
    }
    void countComesAfterASave()
    {
        QFETCH(QString, other);
        QFETCH(int, change);
        TF_Principal& w = start({QStringLiteral("PROTOCOLO_AUTOMATICO=F")});
        QCOMPARE(carros().recordCount(), kVehicles);
        execOnOtherConnection(database, other);
        w.BitBtn1->click(); // Novo
        run->DM->IB_CARROSPROTOCOLO->setAsInteger(9500);
        run->DM->IB_CARROSNOME->setAsString("NOVO DEPOIS DA OUTRA");
        w.BitBtn5->click(); // Salvar
        // Still the guess: this workstation's own count and its new vehicle, shown last.
        QCOMPARE(carros().countState(), db::Dataset::Count::Estimated);
        QCOMPARE(carros().rowCount(), kVehicles + 1);
        QCOMPARE(carros().currentRow(), kVehicles);
        QCOMPARE(w.DBEdit1->text(), "NOVO DEPOIS DA OUTRA");
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles + 1));
        // The count: the rows move, the current row stays the new vehicle.
        const int total = kVehicles + 1 + change;
        QTRY_COMPARE(w.GroupBox1->title(), TDM::counterText(total));
        QCOMPARE(w.DBGrid1->model()->rowCount(), total);
        QCOMPARE(carros().currentRow(), total - 1);
        QCOMPARE(w.DBGrid1->currentIndex().row(), total - 1);
        QCOMPARE(run->DM->IB_CARROSPROTOCOLO->asInteger(), 9500);
        QCOMPARE(w.DBEdit1->text(), "NOVO DEPOIS DA OUTRA");
        QCOMPARE(idsOnScreen().last(), 9500);
        QList<qint64> shown;
        for (int r = 0; r < carros().recordCount(); ++r) shown << idAt(carros(), r);
        QCOMPARE(shown, idsOnOtherConnection(database, carros()));
    }

    // A new vehicle saved (or one cancelled) leaves the grid on its last rows: the reopening reads
    // those alone where the order reads as fast backwards, and every row, the first ones too, is
    // what the database holds in that order, whatever another workstation did meanwhile; a
    // result that shrank below a screen is counted at once.
    void reopenedAtTheEnd_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("other");
        QTest::addColumn<bool>("endAlone"); // only the final rows read by the reopening
        const QString added = QStringLiteral("insert into CARROS (ID, NOME, PROTOCOLO) select gen_id(CARROS_K, 1), 'OUTRA', "
                                             "7000 + PROTOCOLO from CARROS where PROTOCOLO <= 30");
        QTest::newRow("Salvar") << "Salvar" << "" << "" << true;
        QTest::newRow("Cancelar") << "Cancelar" << "" << "" << true;
        QTest::newRow("Salvar, another workstation added") << "Salvar" << "" << added << true;
        QTest::newRow("Cancelar, another workstation added") << "Cancelar" << "" << added << true;
        QTest::newRow("Salvar, all but five deleted") << "Salvar" << "" << "delete from CARROS where PROTOCOLO > 5" << true;
        QTest::newRow("Salvar, ordered by name") << "Salvar" << "NOME" << added << false;
    }
    void reopenedAtTheEnd()
    {
        QFETCH(QString, action);
        QFETCH(QString, order);
        QFETCH(QString, other);
        QFETCH(bool, endAlone);
        TF_Principal& w = start({QStringLiteral("PROTOCOLO_AUTOMATICO=F")});
        if (!order.isEmpty()) w.DBGrid1TitleClick(order);
        QTRY_COMPARE(carros().countState(), db::Dataset::Count::Exact);
        if (!other.isEmpty()) execOnOtherConnection(database, other);
        w.BitBtn1->click(); // Novo
        run->DM->IB_CARROSPROTOCOLO->setAsInteger(9500);
        run->DM->IB_CARROSNOME->setAsString("ZZZZ NOVO"); // last in either order
        (action == u"Salvar" ? w.BitBtn5 : w.BitBtn6)->click();
        QVERIFY(!carros().editing());
        if (endAlone) QVERIFY2(carros().rowsRead() <= kPaging.blockRows, qPrintable(QString::number(carros().rowsRead())));
        const QList<qint64> expected = idsOnOtherConnection(database, carros());
        if (expected.size() < kPaging.blockRows) QCOMPARE(carros().countState(), db::Dataset::Count::Exact);
        QTRY_COMPARE(w.GroupBox1->title(), TDM::counterText(int(expected.size())));
        const int last = int(expected.size()) - 1;
        QCOMPARE(carros().currentRow(), last);
        QCOMPARE(w.DBGrid1->currentIndex().row(), last);
        QCOMPARE(run->DM->IB_CARROSPROTOCOLO->asInteger(), expected.last());
        const QList<qint64> screen = idsOnScreen();
        QVERIFY(!screen.isEmpty());
        QCOMPARE(screen, expected.mid(expected.size() - screen.size()));
        QList<qint64> shown;
        for (int r = 0; r < carros().recordCount(); ++r) shown << idAt(carros(), r);
        QCOMPARE(shown, expected);
    }

    // The count runs on its own thread: a dataset closed, a transaction rolled back or the
    // program ended meanwhile waits for it, and the next opening counts again.
    void endedWhileCounting_data()
    {
        QTest::addColumn<QString>("end");
        for (const char* e : {"close", "Cancelar", "program ended", "count abandoned"}) QTest::newRow(e) << QString::fromLatin1(e);
    }
    void endedWhileCounting()
    {
        QFETCH(QString, end);
        TF_Principal& w = start();
        ScriptedPrompter script;
        script.then(Prompt::Input, 1, "ra");
        w.ComboBox1->setCurrentText("NOME");
        w.BitBtn4Click();
        QCOMPARE(w.GroupBox1->title(), TDM::countingText());
        QCoreApplication::processEvents(); // the count starts
        if (end == u"program ended") {
            run.reset();
            return; // nothing left running: the sanitizers and the server's shutdown would say so
        }
        if (end == u"close") {
            carros().close();
            QVERIFY(!carros().isOpen());
        } else if (end == u"Cancelar") {
            w.BitBtn1->click(); // Novo
            w.BitBtn6->click(); // Cancelar: rolls back, reopens the grid
            QVERIFY(carros().isOpen());
        } else {
            // Closed before the count started: it is never asked for.
            carros().close();
            carros().open();
            carros().close();
        }
        carros().open();
        const int expected = readOrFailure(database, "select count(*) from CARROS where NOME like '%RA%'").toInt();
        QVERIFY(expected > kPaging.blockRows);
        QTRY_COMPARE(w.GroupBox1->title(), TDM::counterText(expected));
        QCOMPARE(carros().recordCount(), expected);
        QCOMPARE(script.pending(), 0);
    }

    // The listing holds every row of the result, in its order, without the rows held growing
    // past their bound.
    void listingHoldsEveryRow()
    {
        TF_Principal& w = start();
        ScriptedPrompter script;
        int listed = -1;
        QString firstLine, lastLine;
        script.thenWindow([&](QDialog* d) {
            auto* preview = qobject_cast<report::PreviewWindow*>(d);
            listed = preview->document().rowCount();
            d->reject();
        });
        w.BitBtn8->click();
        QCOMPARE(script.pending(), 0);
        QCOMPARE(listed, kVehicles);
        QCOMPARE(carros().currentRow(), kVehicles - 1); // the listing leaves the last row current
        int rows = 0;
        carros().forEachRow([&](int r) {
            if (idAt(carros(), r) <= 0) return false;
            ++rows;
            return true;
        });
        QCOMPARE(rows, kVehicles);
        QVERIFY(carros().rowsHeld() <= kPaging.blockRows * kPaging.blocksKept);
    }

    // The server lost while the clerk scrolls: the lost connection's own text at once, then the
    // next action brings the grid back over a new connection, where the clerk was.
    void lostWhileScrolling()
    {
        TF_Principal& w = start();
        if (!QTest::qWaitForWindowExposed(&w)) QSKIP("the window was not shown");
        QTRY_COMPARE(w.DBGrid1->model()->rowCount(), kVehicles); // the count has come: the grid spans the result
        server->kill();
        QVERIFY(server->start());
        ScriptedPrompter script;
        script.then(Prompt::Error);
        QScrollBar* bar = w.DBGrid1->verticalScrollBar();
        bar->setValue(bar->maximum() / 2); // rows never read: the server is asked
        QTRY_COMPARE(script.shown.size(), 1);
        QVERIFY2(script.shown[0].text.startsWith(kLost), qPrintable(script.shown[0].text));
        QVERIFY(run->DM->IBDatabase1.lost());
        QVERIFY(!w.GroupBox1->title().contains("lendo"));

        // The next action connects again first.
        script.then(Prompt::Input, 1, "*");
        w.BitBtn4->click();
        QCOMPARE(script.pending(), 0);
        QCOMPARE(script.shown.size(), 2);
        QVERIFY(!run->DM->IBDatabase1.lost());
        QTRY_COMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles));
        w.DBGrid1->setFocus();
        QTest::keyClick(w.DBGrid1, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(w.DBEdit3->text(), QString::number(kVehicles));
    }

    // After a reconnect the row the clerk clicks is the row acted on: the highlight, the row
    // indicator and the form are one row, and Excluir deletes that row and only that row.
    void clickedRowIsTheRowDeleted()
    {
        TF_Principal& w = start();
        if (!QTest::qWaitForWindowExposed(&w)) QSKIP("the window was not shown");
        QTRY_COMPARE(w.DBGrid1->model()->rowCount(), kVehicles); // the count has come: the grid spans the result
        server->kill();
        QVERIFY(server->start());
        ScriptedPrompter script;
        script.then(Prompt::Error);
        QScrollBar* bar = w.DBGrid1->verticalScrollBar();
        bar->setValue(bar->maximum() / 2); // the reading finds the connection gone
        QTRY_COMPARE(script.shown.size(), 1);
        bar->setValue(0);
        QCoreApplication::processEvents();

        const int row = 4;
        const QRect cell = w.DBGrid1->visualRect(w.DBGrid1->model()->index(row, 1));
        QTest::mouseClick(w.DBGrid1->viewport(), Qt::LeftButton, {}, cell.center()); // reconnects first
        QVERIFY(!run->DM->IBDatabase1.lost());
        QCOMPARE(carros().currentRow(), row);
        QCOMPARE(w.DBGrid1->currentIndex().row(), row);
        QCOMPARE(w.DBGrid1->model()->headerData(row, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("\u25B6"));
        const QString protocol = w.DBEdit3->text();
        QCOMPARE(protocol, QString::number(row + 1));

        script.then(Prompt::Confirm, 1);
        w.BitBtn3->click(); // Excluir, Sim
        QCOMPARE(script.pending(), 0);
        QCOMPARE(readOrFailure(database, "select count(*) from CARROS where PROTOCOLO = " + protocol), "0");
        QCOMPARE(readOrFailure(database, "select count(*) from CARROS"), QString::number(kVehicles - 1));
    }
};

QTEST_MAIN(TestGridServer)
#include "test_grid_server.moc"
