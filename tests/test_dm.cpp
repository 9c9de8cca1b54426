/*
 * Checks the rules the data module keeps around its datasets. These are which edit controls each
 * dataset's state switches on, the record-counter caption written on each opening, and the GERAIS
 * counter row with its refused write after another station moved it. Also covered is keeping the
 * vehicle query and restoring it after a rollback. Panel gathers what the EditControls callbacks
 * set, role by role, into a map. enabled() turns the roles left on into one string, so a whole
 * state is checked with one comparison.
 */
#include "tests/TestDb.h"

#include <QTest>

using db::State;

namespace {
// Records what the rules switch, role by role.
struct Panel {
    // A role missing from the map has never been switched, which is how the test can tell that
    // another tab's rules did not run.
    QMap<QString, bool> on;
    // Every callback keeps a pointer to this Panel, so the Panel must stay alive while the data
    // module can call them.
    EditControls controls()
    {
        EditControls c;
        // sw builds the setter for one role name.
        auto sw = [this](const QString& n) { return [this, n](bool v) { on[n] = v; }; };
        c.novo = sw("novo");
        c.grid = sw("grid");
        c.alterar = sw("alterar");
        c.excluir = sw("excluir");
        c.salvar = sw("salvar");
        c.cancelar = sw("cancelar");
        c.whileNotEditing = {sw("pesquisar"), sw("filtros")};
        c.whileBrowsing = {sw("relatorio")};
        return c;
    }
    // QMap iterates in key order, so the names come out alphabetically, as the expected strings
    // are written.
    QString enabled() const
    {
        QStringList l;
        for (auto it = on.begin(); it != on.end(); ++it)
            if (it.value()) l << it.key();
        return l.join(u' ');
    }
};
} // namespace

class TestDM : public QObject {
    Q_OBJECT

private slots:
    void enablingFollowsEachState()
    {
        TestDb tdb(3);
        auto dm = connectedDM(tdb.path());
        Panel carros, desp;
        dm->carrosControls = carros.controls();
        dm->despachantesControls = desp.controls();
        dm->despachantesControls.whileNotEditing.clear(); // no Pesquisar, Filtros or Relatório there
        dm->despachantesControls.whileBrowsing.clear();
        // The services tab was removed: no switches, and nothing may fail.
        const QString idle = "filtros grid novo pesquisar";
        const QString browsing = "alterar excluir filtros grid novo pesquisar relatorio";
        const QString editing = "cancelar salvar";

        dm->IB_CARROS.open();
        QCOMPARE(carros.enabled(), browsing);
        dm->IB_CARROS.append();
        QCOMPARE(carros.enabled(), editing);
        dm->IB_CARROS.cancel();
        dm->IB_CARROS.edit();
        QCOMPARE(carros.enabled(), editing);
        QVERIFY(desp.on.isEmpty()); // another tab's rules did not run

        dm->IB_DESPACHANTES.open();
        // startEdit puts IB_DESPACHANTES into Edit through its data source and returns true, just
        // as Alterar would.
        QVERIFY(dm->DS_DESPACHANTES.startEdit()); // typing into a bound edit
        QCOMPARE(desp.enabled(), editing);
        dm->IB_SERVICOS.open();
        dm->IB_SERVICOS.append();

        // The rollback closes all three datasets, so each panel falls back to its inactive set.
        // desp lost its group switches, which leaves only grid and novo.
        dm->IBTransaction1.rollback();
        QCOMPARE(carros.enabled(), idle);
        QCOMPARE(desp.enabled(), "grid novo");
    }

    // One caption is written per open, padded to ten digits: 12 becomes 0000000012. The deleteRow
    // in between writes none.
    void counterIsWrittenOnEveryOpening()
    {
        TestDb tdb(12);
        auto dm = connectedDM(tdb.path());
        QStringList captions;
        dm->setRecordCounter = [&](const QString& t) { captions << t; };
        dm->IB_CARROS.open();
        dm->IB_CARROS.deleteRow(); // deleting leaves the count as it was
        dm->IB_CARROS.close();
        dm->IB_CARROS.setSelectSQL({"select * from CARROS where ID < 0"});
        dm->IB_CARROS.open();
        QCOMPARE(captions, QStringList({"Registros Visualizados: 0000000012", "Registros Visualizados: 0000000000"}));
    }

    // An empty GERAIS reads its counter as 0, and edit switches to Insert so that posting creates
    // the row.
    void emptyCounterTableReadsZeroAndEditInsertsItsRow()
    {
        TestDb tdb;
        auto dm = connectedDM(tdb.path());
        db::Dataset& g = dm->IB_GERAIS;
        g.open();
        QCOMPARE(dm->IB_GERAISPROTOCOLO->asInteger(), 0);
        g.edit();
        QCOMPARE(g.state(), State::Insert);
        dm->IB_GERAISPROTOCOLO->setAsInteger(1);
        g.post();
        dm->IBTransaction1.commitRetaining();
        g.close();
        g.open();
        QCOMPARE(g.recordCount(), 1);
        QCOMPARE(dm->IB_GERAISPROTOCOLO->asInteger(), 1);
    }

    // The other station moved the counter from 5 to 6 after this one read 5. Writing 6 is refused,
    // and a reopen shows the 6 it wrote.
    void counterWriteFailsWhenAnotherStationMovedIt()
    {
        TestDb tdb(5); // counter at 5
        auto dm = connectedDM(tdb.path());
        db::Dataset& g = dm->IB_GERAIS;
        g.open();
        execOnOtherConnection(tdb.path(), "update GERAIS set PROTOCOLO = 6");
        g.edit();
        dm->IB_GERAISPROTOCOLO->setAsInteger(6);
        QVERIFY_THROWS_EXCEPTION(db::Error, g.post()); // it would hand out 6 twice
        g.cancel();
        g.close();
        g.open();
        QCOMPARE(dm->IB_GERAISPROTOCOLO->asInteger(), 6);
    }

    // A rows value of -1 skips the exact count check. The test still demands a count between 1 and
    // 99.
    void keptQuerySurvivesARollback_data()
    {
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<int>("rows");
        QTest::newRow("one text parameter")
            << QStringList{"Select * from CARROS", "Where PROTOCOLO LIKE   :pPROTOCOLO", "order by PROTOCOLO"}
            << QStringList{"1%"} << 12; // 1, 10..19, 100
        QTest::newRow("two date parameters")
            << QStringList{"Select * from CARROS", "Where DATA_PROTOCOLO >= :pDATA1", "and DATA_PROTOCOLO <= :pDATA2",
                           "ORDER BY NOME desc"}
            << QStringList{"01/01/2019", "31/12/2020"} << -1;
    }
    void keptQuerySurvivesARollback()
    {
        QFETCH(QStringList, sql);
        QFETCH(QStringList, values);
        QFETCH(int, rows);
        TestDb tdb(100);
        auto dm = connectedDM(tdb.path());
        db::Dataset& c = dm->IB_CARROS;
        c.setSelectSQL(sql);
        for (int i = 0; i < values.size(); ++i) {
            // Values containing a slash are taken as dates and set by parameter name, while the
            // rest are set as text by position.
            if (values[i].contains(u'/')) c.setParamDate(c.paramName(i), db::dateFromText(values[i]).date);
            else c.setParamText(i, values[i]);
        }
        c.open();
        const int before = c.recordCount();
        if (rows >= 0) QCOMPARE(before, rows);
        // The filter must really narrow the 100 rows, or the restore would prove nothing.
        QVERIFY(before > 0 && before < 100);

        const KeptVehicleQuery kept = dm->GuardarConsultaCarros();
        QCOMPARE(kept.n, values.size());
        QCOMPARE(kept.values, values); // dates travel as dd/mm/yyyy text
        QVERIFY(kept.open);
        dm->IBTransaction1.rollback();
        QVERIFY(!c.isOpen());
        dm->RestaurarConsultaCarros(kept);
        QVERIFY(c.isOpen());
        QCOMPARE(c.recordCount(), before);
        QCOMPARE(c.selectSQL(), sql);
    }

    // A query kept from a closed dataset restores nothing, and the SQL set afterwards stays in
    // place.
    void keptClosedQueryStaysClosed()
    {
        TestDb tdb(3);
        auto dm = connectedDM(tdb.path());
        const KeptVehicleQuery kept = dm->GuardarConsultaCarros();
        QVERIFY(!kept.open);
        QCOMPARE(kept.sql, QStringList{"select * from CARROS order by PROTOCOLO"});
        dm->IB_CARROS.setSelectSQL({"select * from CARROS where ID = 2"});
        dm->RestaurarConsultaCarros(kept);
        QVERIFY(!dm->IB_CARROS.isOpen());
        QCOMPARE(dm->IB_CARROS.selectSQL(), QStringList{"select * from CARROS where ID = 2"});
    }

    // The kept value "  2%  " is trimmed to "2%". Over 30 rows that matches 2 and 20 to 29, which
    // is 11 rows, and the descending order puts 29 first.
    void restoreTrimsKeptValuesAndCanTakeAnotherText()
    {
        TestDb tdb(30);
        auto dm = connectedDM(tdb.path());
        KeptVehicleQuery k;
        k.open = true;
        k.n = 1;
        k.values = {"  2%  "};
        // The second argument supplies the SQL in place of the one kept, since k.sql is empty.
        dm->RestaurarConsultaCarros(k, {"Select * from CARROS", "Where PROTOCOLO LIKE   :pPROTOCOLO", "ORDER BY PROTOCOLO desc"});
        QCOMPARE(dm->IB_CARROS.recordCount(), 11); // 2, 20..29
        QCOMPARE(dm->IB_CARROSPROTOCOLO->asInteger(), 29);
    }
};

QTEST_GUILESS_MAIN(TestDM)
#include "test_dm.moc"
