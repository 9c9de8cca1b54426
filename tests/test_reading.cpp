// The vehicle rows read as the clerk works: the rows the grid shows at opening, any other row
// when it is looked at, the size of the result counted by the server. Whatever needs every row
// (the counter, the last row, the listing, a title click, a search, a grid's Ctrl+Delete) must
// see every row, wherever the clerk stands; typing, Novo and an alteration go on beside it.
#include "tests/Fixture.h"
#include "toolkit/DBGrid.h"
#include "toolkit/Preview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

using ui::Prompt;

namespace {

constexpr int kVehicles = 2500;
// Blocks of 40 rows, at most 10 kept: the register is more than 60 blocks.
const db::Paging kPaging{40, 10};

QString column(db::Dataset& ds, int row, const char* field)
{
    return ds.valueAt(row, ds.fieldByName(field)->index()).asText();
}

} // namespace

class TestReading : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDb> db;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<Program> program;
    int rowsAtStart = -1;      // as start-up left them
    QString captionAtStart;

    // The program over its own copy of the register, its grid read at the test's pace from start-up.
    TF_Principal& start(const QStringList& options = allRegisters())
    {
        db = std::make_unique<TestDb>(kVehicles);
        folder = std::make_unique<QTemporaryDir>();
        Config(db->folder()).options(options).writeTo(folder->path());
        program = std::make_unique<Program>(folder->path() + u'/');
        program->DM->IB_CARROS.readOnDemand(kPaging);
        program->F_Principal->show(); // start-up runs here
        rowsAtStart = carros().recordCount();
        captionAtStart = program->F_Principal->GroupBox1->title();
        if (!QTest::qWaitForWindowExposed(program->F_Principal.get())) qWarning("window not exposed");
        return *program->F_Principal;
    }
    TDM& dm() { return *program->DM; }
    db::Dataset& carros() { return program->DM->IB_CARROS; }
    int gridRows() { return program->F_Principal->DBGrid1->model()->rowCount(); }

private slots:
    void init() { ui::setEnding(false); }
    void cleanup() { program.reset(); }

    // Start-up returns with the rows the grid shows and the exact counter; the rows beyond are
    // read only when looked at, and the grid knows the whole result from the start.
    void counterAtOpening()
    {
        TF_Principal& w = start();
        QCOMPARE(captionAtStart, TDM::counterText(kVehicles));
        QCOMPARE(rowsAtStart, kVehicles);
        QCOMPARE(gridRows(), kVehicles);
        QVERIFY2(carros().rowsRead() <= 2 * kPaging.blockRows, qPrintable(QString::number(carros().rowsRead())));
        QCOMPARE(column(carros(), kVehicles - 1, "PROTOCOLO"), QString::number(kVehicles));
        QCOMPARE(column(carros(), 1234, "PROTOCOLO"), "1235");
        QVERIFY(carros().rowsRead() <= 4 * kPaging.blockRows); // the end and the middle, not the rows between
        // However far the clerk looks, the rows held stay bounded.
        for (int r = 0; r < kVehicles; r += kPaging.blockRows) QCOMPARE(column(carros(), r, "PROTOCOLO"), QString::number(r + 1));
        QVERIFY(carros().rowsHeld() <= kPaging.blockRows * kPaging.blocksKept);
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles));
    }

    // The grid's model over a dataset read on demand: the whole result from the opening, rows
    // read as they are painted, a new row after the last.
    void modelOverRowsReadOnDemand()
    {
        TestDb tdb(kVehicles);
        auto dm = connectedDM(tdb.path());
        db::Dataset& c = dm->IB_CARROS;
        c.readOnDemand(kPaging);
        ui::DatasetModel model(&c, nullptr);
        model.setColumns({{"PROTOCOLO", "PROT", 42}, {"NOME", {}, -1}});
        c.open();
        QTRY_COMPARE(model.rowCount(), kVehicles); // the server's count, after the first block
        QVERIFY(!model.canFetchMore({}));
        QCOMPARE(model.index(kVehicles - 1, 0).data().toString(), QString::number(kVehicles));
        QCOMPARE(model.index(999, 0).data().toString(), "1000");
        c.setCurrentRow(5);
        QCOMPARE(model.headerData(5, Qt::Vertical, Qt::DisplayRole).toString(), QStringLiteral("\u25B6"));
        c.append(); // the new row goes after the last row of the result
        QCOMPARE(model.rowCount(), kVehicles + 1);
        QCOMPARE(model.headerData(kVehicles, Qt::Vertical, Qt::DisplayRole).toString(), "*");
        c.cancel();
        QCOMPARE(model.rowCount(), kVehicles);
    }

    // Each action that needs every row, taken while most rows have never been read.
    void everyRowSeen_data()
    {
        QTest::addColumn<QString>("action");
        for (const char* a : {"last row", "Ctrl+End", "listing", "title click", "star search", "search", "Ctrl+Delete"})
            QTest::newRow(a) << QString::fromLatin1(a);
    }
    void everyRowSeen()
    {
        QFETCH(QString, action);
        TF_Principal& w = start();
        QVERIFY(carros().rowsRead() < kVehicles);
        ScriptedPrompter script;
        int expected = kVehicles; // the size of the result the counter must give
        if (action == u"last row") {
            carros().last();
            QCOMPARE(carros().currentRow(), kVehicles - 1);
            QCOMPARE(w.DBGrid1->currentIndex().row(), kVehicles - 1);
            QCOMPARE(w.DBEdit3->text(), QString::number(kVehicles));
        } else if (action == u"Ctrl+End") {
            w.DBGrid1->setFocus();
            QTest::keyClick(w.DBGrid1, Qt::Key_End, Qt::ControlModifier);
            QCOMPARE(carros().currentRow(), kVehicles - 1);
            QCOMPARE(w.DBEdit3->text(), QString::number(kVehicles));
        } else if (action == u"listing") {
            int listed = -1, pages = -1;
            script.thenWindow([&](QDialog* d) {
                auto* preview = qobject_cast<report::PreviewWindow*>(d);
                listed = preview->document().rowCount();
                pages = preview->document().pageCount();
                d->reject();
            });
            w.BitBtn8->click();
            QCOMPARE(listed, kVehicles);
            QCOMPARE(pages, (kVehicles + 32) / 33);
            QCOMPARE(carros().currentRow(), kVehicles - 1); // the listing leaves the last row current
        } else if (action == u"title click") {
            w.DBGrid1TitleClick("PROTOCOLO"); // from the start order: descending
            QVERIFY(carros().rowsRead() < kVehicles);
            QCOMPARE(column(carros(), 0, "PROTOCOLO"), QString::number(kVehicles));
        } else if (action == u"star search") {
            script.then(Prompt::Input, 1, " * ");
            w.BitBtn4Click();
            QCOMPARE(column(carros(), 0, "PROTOCOLO"), "1");
        } else if (action == u"search") {
            script.then(Prompt::Input, 1, "ra");
            w.ComboBox1->setCurrentText("NOME");
            w.BitBtn4Click();
            QVERIFY(carros().rowsRead() < carros().recordCount());
            expected = readOnOtherConnection(db->path(), "select count(*) from CARROS where NOME like '%RA%'").toInt();
            QVERIFY(expected > 3 * kPaging.blockRows && expected < kVehicles);
        } else if (action == u"Ctrl+Delete") {
            carros().setCurrentRow(10);
            script.then(Prompt::GridDelete, 1);
            w.DBGrid1->setFocus();
            QTest::keyClick(w.DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
            // The one deleted: gone from the grid, still in the database until the next commit
            // or rollback, the counter as the opening wrote it.
            QVERIFY(carros().fetchedAll());
            QCOMPARE(carros().recordCount(), kVehicles - 1);
            QCOMPARE(gridRows(), kVehicles - 1);
            QCOMPARE(column(carros(), 10, "PROTOCOLO"), "12");
            QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles));
            QCOMPARE(readOnOtherConnection(db->path(), "select count(*) from CARROS"), QString::number(kVehicles));
            dm().IBTransaction1.rollback(); // the pending deletion is undone with the transaction
            carros().open();
            expected = kVehicles;
        }
        QCOMPARE(script.pending(), 0);
        QTRY_COMPARE(w.GroupBox1->title(), TDM::counterText(expected));
        QCOMPARE(carros().recordCount(), expected);
        QCOMPARE(gridRows(), expected);
        if (action == u"title click") QCOMPARE(column(carros(), kVehicles - 1, "PROTOCOLO"), "1");
        if (action == u"search")
            for (int r = 0; r < carros().recordCount(); ++r) QVERIFY(column(carros(), r, "NOME").contains("RA"));
    }

    // Excluir deletes at once, without reading the rest; the counter keeps the size of the
    // result as the opening counted it, as a deletion leaves it.
    void excluirDuringTheReading()
    {
        TF_Principal& w = start();
        carros().setCurrentRow(10);
        ScriptedPrompter script;
        script.then(Prompt::Confirm, 1);
        w.BitBtn3->click();
        QCOMPARE(script.pending(), 0);
        QVERIFY(carros().rowsRead() < kVehicles);
        QCOMPARE(readOnOtherConnection(db->path(), "select count(*) from CARROS"), QString::number(kVehicles - 1));
        QCOMPARE(column(carros(), 10, "PROTOCOLO"), "12");
        QCOMPARE(carros().recordCount(), kVehicles - 1);
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles));
        for (int r = 0; r < carros().recordCount(); ++r) QVERIFY(column(carros(), r, "PROTOCOLO") != "11");
    }

    // Typing into the form while the grid is looked at elsewhere: every key is taken as typed,
    // and rows far from the one altered are read under the alteration it started.
    void typingDuringTheReading()
    {
        TF_Principal& w = start();
        w.DBEdit1->setFocus();
        w.DBEdit1->selectAll(); // what is typed replaces the name shown
        QCOMPARE(keys::focus(), w.DBEdit1);
        const QString name = QStringLiteral("DIGITADO DURANTE A LEITURA");
        QString typed;
        int row = kVehicles - 1;
        for (QChar c : name) {
            keys::typeText(QString(c).toLower());
            typed += c;
            QCOMPARE(w.DBEdit1->text(), typed); // taken at once
            QCOMPARE(column(carros(), row, "PROTOCOLO"), QString::number(row + 1));
            row -= 97;
        }
        QCOMPARE(carros().state(), db::State::Edit);
        QCOMPARE(carros().currentRow(), 0);
        QCOMPARE(gridRows(), kVehicles);
        QCOMPARE(w.DBEdit1->text(), name);
        w.BitBtn5->click(); // Salvar
        QCOMPARE(readOnOtherConnection(db->path(), "select NOME from CARROS where PROTOCOLO = 1"), name);
        QCOMPARE(carros().currentRow(), 0);
    }

    // Novo: the new row goes after the last row of the result, whose rows were never all read;
    // saved, it is in the register once and last by its protocol.
    void newVehicleDuringTheReading()
    {
        TF_Principal& w = start();
        w.BitBtn1->click(); // Novo, the protocol typed
        QCOMPARE(carros().state(), db::State::Insert);
        QCOMPARE(carros().currentRow(), carros().recordCount());
        keys::typeLine("9001");
        keys::typeLine("01022026");
        QCOMPARE(column(carros(), 1500, "PROTOCOLO"), "1501"); // rows read meanwhile go before it
        QCOMPARE(carros().currentRow(), carros().recordCount()); // still after the last row
        QCOMPARE(w.DBGrid1->currentIndex().row(), carros().recordCount());
        QCOMPARE(gridRows(), carros().rowCount());
        keys::typeLine(QStringLiteral("novo no fim"));
        QCOMPARE(carros().currentRow(), kVehicles);
        QCOMPARE(carros().rowCount(), kVehicles + 1);
        QCOMPARE(gridRows(), kVehicles + 1);
        w.BitBtn5->click(); // Salvar
        QCOMPARE(readOnOtherConnection(db->path(), "select count(*) from CARROS where PROTOCOLO = 9001"), "1");
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles + 1));
        QCOMPARE(column(carros(), kVehicles, "NOME"), QStringLiteral("NOVO NO FIM")); // 9001: last by protocol
    }

    // An alteration saved and one cancelled come back to the altered row, which lies beyond the
    // first rows read, reading the rows about it and not those between.
    void alteredRowKeptDuringTheReading_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("Salvar") << true;
        QTest::newRow("Cancelar") << false;
    }
    void alteredRowKeptDuringTheReading()
    {
        QFETCH(bool, save);
        TF_Principal& w = start();
        carros().setCurrentRow(700);
        w.BitBtn2->click(); // Alterar
        w.DBEdit1->setFocus();
        w.DBEdit1->selectAll();
        keys::typeText("alterado");
        (save ? w.BitBtn5 : w.BitBtn6)->click();
        QVERIFY2(carros().rowsRead() <= 3 * kPaging.blockRows, qPrintable(QString::number(carros().rowsRead())));
        QCOMPARE(carros().currentRow(), 700);
        QCOMPARE(w.DBGrid1->currentIndex().row(), 700);
        QCOMPARE(column(carros(), 700, "PROTOCOLO"), "701");
        QCOMPARE(column(carros(), 700, "NOME") == "ALTERADO", save);
        QCOMPARE(carros().currentRow(), 700);
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles));
    }
};

QTEST_MAIN(TestReading)
#include "test_reading.moc"
