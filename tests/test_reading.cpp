// The vehicle rows read as the clerk works: the first rows at opening, the rest in slices from
// the event loop. Whatever needs every row (the counter, the last row, the listing, a title
// click, a search, a grid's Ctrl+Delete) must see every row, whenever it comes during the
// reading; typing, Novo and an alteration go on while the rows arrive.
#include "tests/Fixture.h"
#include "toolkit/DBGrid.h"
#include "toolkit/Preview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

using ui::Prompt;

namespace {

constexpr int kVehicles = 2500;
// 40 rows at opening, then slices of 100 rows: some 25 slices for the whole register.
const db::Dataset::ReadingPace kPace{40, 100, 1000};

// Runs the event loop until the rows are read (or a minute has passed).
bool readToTheEnd(db::Dataset& ds)
{
    QElapsedTimer waited;
    waited.start();
    while (ds.readingInBackground() && waited.elapsed() < 60000) QCoreApplication::processEvents();
    return !ds.readingInBackground() && ds.fetchedAll();
}

// Runs the event loop until at least one more slice has been read.
bool oneMoreSlice(db::Dataset& ds)
{
    const int before = ds.rowsRead();
    QElapsedTimer waited;
    waited.start();
    while (ds.rowsRead() == before && ds.readingInBackground() && waited.elapsed() < 30000)
        QCoreApplication::processEvents();
    return ds.rowsRead() > before;
}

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
        program->DM->readingPace = kPace;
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

    // Start-up returns with the first rows; the counter says it is reading, then gives the size.
    void counterFollowsTheReading()
    {
        TF_Principal& w = start();
        QVERIFY(rowsAtStart >= kPace.firstRows && rowsAtStart < kVehicles);
        QCOMPARE(captionAtStart, TDM::readingText(rowsAtStart));
        QVERIFY(carros().readingInBackground());
        QVERIFY(carros().recordCount() < kVehicles);
        QVERIFY(gridRows() <= carros().recordCount());
        int slices = 0;
        for (int before = carros().recordCount(); oneMoreSlice(carros()); before = carros().recordCount()) {
            ++slices;
            QVERIFY(gridRows() <= carros().rowCount()); // told a few times a second, never ahead
            QVERIFY(carros().recordCount() - before <= kPace.sliceRows);
        }
        QVERIFY2(slices > 5, qPrintable(QString::number(slices)));
        QCOMPARE(gridRows(), carros().rowCount());
        QVERIFY(carros().fetchedAll());
        QCOMPARE(carros().recordCount(), kVehicles);
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles));
        QCOMPARE(column(carros(), kVehicles - 1, "PROTOCOLO"), QString::number(kVehicles));
    }

    // The grid's model over rows read in the background: told of them later, never ahead of the
    // dataset, and in step again before anything else changes (a row made current, a new row).
    void modelCatchesUp()
    {
        TestDb tdb(kVehicles);
        auto dm = connectedDM(tdb.path());
        db::Dataset& c = dm->IB_CARROS;
        disconnect(&c, &db::Dataset::afterOpen, dm.get(), &TDM::IB_CARROSAfterOpen);
        ui::DatasetModel model(&c, nullptr);
        model.setColumns({{"PROTOCOLO", "PROT", 42}, {"NOME", {}, -1}});
        c.open();
        c.readInBackground(kPace);
        QCOMPARE(model.rowCount(), kPace.firstRows);
        QVERIFY(oneMoreSlice(c) && oneMoreSlice(c));
        QVERIFY(model.rowCount() < c.rowCount()); // not told slice by slice
        QVERIFY(model.canFetchMore({}));
        c.setCurrentRow(5);
        QCOMPARE(model.rowCount(), c.rowCount()); // told before the current row moved
        QVERIFY(oneMoreSlice(c));
        QVERIFY(model.rowCount() < c.rowCount());
        model.fetchMore({}); // a view at its last row asks: it gets what was read
        QCOMPARE(model.rowCount(), c.rowCount());
        QVERIFY(oneMoreSlice(c));
        c.append(); // the new row goes after the rows told
        QCOMPARE(model.rowCount(), c.rowCount());
        QVERIFY(oneMoreSlice(c)); // in insert state each slice is told at once: the new row moves
        QCOMPARE(model.rowCount(), c.rowCount());
        QCOMPARE(model.headerData(c.rowCount() - 1, Qt::Vertical, Qt::DisplayRole).toString(), "*");
        c.cancel();
        QVERIFY(readToTheEnd(c));
        QCOMPARE(model.rowCount(), kVehicles);
        QCOMPARE(model.index(kVehicles - 1, 0).data().toString(), QString::number(kVehicles));
    }

    // Each action that needs every row, taken while the rows are still coming in.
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
        QVERIFY(oneMoreSlice(carros()));
        QVERIFY(carros().readingInBackground());
        QVERIFY(carros().recordCount() < kVehicles);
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
            QVERIFY(carros().readingInBackground());
            QCOMPARE(column(carros(), 0, "PROTOCOLO"), QString::number(kVehicles));
        } else if (action == u"star search") {
            script.then(Prompt::Input, 1, " * ");
            w.BitBtn4Click();
            QCOMPARE(column(carros(), 0, "PROTOCOLO"), "1");
        } else if (action == u"search") {
            script.then(Prompt::Input, 1, "ra");
            w.ComboBox1->setCurrentText("NOME");
            w.BitBtn4Click();
            QVERIFY(carros().readingInBackground());
            expected = readOnOtherConnection(db->path(), "select count(*) from CARROS where NOME like '%RA%'").toInt();
            QVERIFY(expected > kPace.firstRows + kPace.sliceRows && expected < kVehicles);
        } else if (action == u"Ctrl+Delete") {
            carros().setCurrentRow(10);
            script.then(Prompt::GridDelete, 1);
            w.DBGrid1->setFocus();
            QTest::keyClick(w.DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
            // Every row read first, then the one deleted: gone from the grid, still in the
            // database until the next commit or rollback, the counter the size read.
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
        QVERIFY(readToTheEnd(carros()));
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(expected));
        QCOMPARE(carros().recordCount(), expected);
        QCOMPARE(gridRows(), expected);
        if (action == u"title click") QCOMPARE(column(carros(), kVehicles - 1, "PROTOCOLO"), "1");
        if (action == u"search")
            for (int r = 0; r < carros().recordCount(); ++r) QVERIFY(column(carros(), r, "NOME").contains("RA"));
    }

    // Excluir while the rows come in deletes at once, without reading the rest; the counter
    // then gives the size of the result read, as a deletion leaves it.
    void excluirDuringTheReading()
    {
        TF_Principal& w = start();
        carros().setCurrentRow(10);
        QVERIFY(carros().readingInBackground());
        ScriptedPrompter script;
        script.then(Prompt::Confirm, 1);
        w.BitBtn3->click();
        QCOMPARE(script.pending(), 0);
        QVERIFY(carros().readingInBackground());
        QCOMPARE(readOnOtherConnection(db->path(), "select count(*) from CARROS"), QString::number(kVehicles - 1));
        QCOMPARE(column(carros(), 10, "PROTOCOLO"), "12");
        QVERIFY(readToTheEnd(carros()));
        QCOMPARE(carros().recordCount(), kVehicles - 1);
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles));
        for (int r = 0; r < carros().recordCount(); ++r) QVERIFY(column(carros(), r, "PROTOCOLO") != "11");
    }

    // Typing into the form while the rows come in: every key is taken as typed, between two
    // slices, and the rows go on arriving under the alteration it started.
    void typingDuringTheReading()
    {
        TF_Principal& w = start();
        w.DBEdit1->setFocus();
        w.DBEdit1->selectAll(); // what is typed replaces the name shown
        QCOMPARE(keys::focus(), w.DBEdit1);
        const QString name = QStringLiteral("DIGITADO DURANTE A LEITURA");
        QString typed;
        int slices = 0;
        for (QChar c : name) {
            keys::typeText(QString(c).toLower());
            typed += c;
            QCOMPARE(w.DBEdit1->text(), typed); // taken at once, not after the reading
            if (oneMoreSlice(carros())) ++slices;
        }
        QVERIFY2(slices > 5, qPrintable(QString::number(slices)));
        QCOMPARE(carros().state(), db::State::Edit);
        QCOMPARE(carros().currentRow(), 0);
        QVERIFY(readToTheEnd(carros()));
        QCOMPARE(gridRows(), kVehicles);
        QCOMPARE(w.DBEdit1->text(), name);
        w.BitBtn5->click(); // Salvar
        QCOMPARE(readOnOtherConnection(db->path(), "select NOME from CARROS where PROTOCOLO = 1"), name);
        QCOMPARE(carros().currentRow(), 0);
    }

    // Novo while the rows come in: the new row stays last, the rows read later go before it;
    // saved, it is in the register once.
    void newVehicleDuringTheReading()
    {
        TF_Principal& w = start();
        QVERIFY(carros().readingInBackground());
        w.BitBtn1->click(); // Novo, the protocol typed
        QCOMPARE(carros().state(), db::State::Insert);
        QCOMPARE(carros().currentRow(), carros().recordCount());
        keys::typeLine("9001");
        keys::typeLine("01022026");
        QVERIFY(carros().readingInBackground());
        QVERIFY(oneMoreSlice(carros()));
        QCOMPARE(carros().currentRow(), carros().recordCount()); // still after the last row
        QCOMPARE(w.DBGrid1->currentIndex().row(), carros().recordCount());
        QCOMPARE(gridRows(), carros().rowCount());
        keys::typeLine(QStringLiteral("novo no fim"));
        QVERIFY(readToTheEnd(carros()));
        QCOMPARE(carros().currentRow(), kVehicles);
        QCOMPARE(carros().rowCount(), kVehicles + 1);
        QCOMPARE(gridRows(), kVehicles + 1);
        w.BitBtn5->click(); // Salvar
        QCOMPARE(readOnOtherConnection(db->path(), "select count(*) from CARROS where PROTOCOLO = 9001"), "1");
        QVERIFY(readToTheEnd(carros()));
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles + 1));
        QCOMPARE(column(carros(), kVehicles, "NOME"), QStringLiteral("NOVO NO FIM")); // 9001: last by protocol
    }

    // An alteration saved and one cancelled come back to the altered row, which lies beyond the
    // first rows read, without waiting for the rest.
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
        QVERIFY(readToTheEnd(carros()));
        carros().setCurrentRow(700);
        w.BitBtn2->click(); // Alterar
        w.DBEdit1->setFocus();
        w.DBEdit1->selectAll();
        keys::typeText("alterado");
        (save ? w.BitBtn5 : w.BitBtn6)->click();
        QVERIFY(carros().readingInBackground()); // the list read again, its rest still to come
        QCOMPARE(carros().currentRow(), 700);
        QCOMPARE(w.DBGrid1->currentIndex().row(), 700);
        QCOMPARE(column(carros(), 700, "PROTOCOLO"), "701");
        QCOMPARE(column(carros(), 700, "NOME") == "ALTERADO", save);
        QVERIFY(readToTheEnd(carros()));
        QCOMPARE(carros().currentRow(), 700);
        QCOMPARE(w.GroupBox1->title(), TDM::counterText(kVehicles));
    }
};

QTEST_MAIN(TestReading)
#include "test_reading.moc"
