/*
 * Drives the dataset layer against a TestDb built with a given row count. Each test gets a
 * connected data module from connectedDM and moves its datasets through open, edit, append, post,
 * delete and close, checking state, current row and field values. IBTransaction1 is shared by all
 * of them: commitRetaining leaves cursors and states where they were, while rollback closes every
 * dataset and the next open starts a new transaction. The execOnOtherConnection and
 * readOnOtherConnection helpers act as a second station, so refreshes, vanished rows and what a
 * finished run committed can be seen from outside. The last test uses RowStore on its own, with no
 * database.
 */
#include "tests/TestDb.h"

#include <QSignalSpy>
#include <QTest>

#include <cstring>

using db::State;

class TestDataset : public QObject {
    Q_OBJECT

private slots:
    void openReadsRowsInOrderAndFields()
    {
        TestDb tdb(25);
        auto dm = connectedDM(tdb.path());
        dm->IB_CARROS.open();
        QCOMPARE(dm->IB_CARROS.state(), State::Browse);
        QCOMPARE(dm->IB_CARROS.recordCount(), 25); // the after-open handler fetched all
        // The after-open handler has already read all 25 rows, yet the cursor still sits on the
        // first row, whose PROTOCOLO is 1.
        QCOMPARE(dm->IB_CARROS.currentRow(), 0);
        QCOMPARE(dm->IB_CARROSPROTOCOLO->asInteger(), 1);
        QCOMPARE(dm->IB_CARROSNOME->name(), "IB_CARROSNOME");
        QVERIFY(dm->IB_CARROSDATA_PROTOCOLO->asDate().isValid());
        QStringList names;
        for (int i = 0; i < dm->IB_CARROS.fieldCount(); ++i) names << dm->IB_CARROS.field(i)->fieldName();
        QCOMPARE(names, QStringList({"ID", "NOME", "PROTOCOLO", "VEICULO", "PLACA", "COR", "ANO", "DATA", "ESCRITORIO",
                                     "DATACADASTRO", "DATA_PROTOCOLO", "TIPOSERVICO"}));
        // IB_DESPACHANTES has no such handler, so only last() reads to the end, and recordCount
        // reaches 6 only after it.
        dm->IB_DESPACHANTES.open();
        QCOMPARE(dm->IB_DESPACHANTES.fetchedAll(), false); // read as needed, not all at once
        dm->IB_DESPACHANTES.last();
        QCOMPARE(dm->IB_DESPACHANTES.recordCount(), 6);
    }

    // Seven calls make five real changes. The second open and the second edit change nothing, so
    // each must add no entry.
    void stateChangesAreReportedOncePerChange()
    {
        TestDb tdb(2);
        auto dm = connectedDM(tdb.path());
        QList<State> seen;
        connect(&dm->DS_DESPACHANTES, &db::DataSource::stateChanged, this,
                [&](db::DataSource* s) { seen << s->dataSet()->state(); });
        db::Dataset& d = dm->IB_DESPACHANTES;
        d.open();
        d.open(); // no change, no report
        d.edit();
        d.edit();
        d.cancel();
        d.append();
        d.close();
        QCOMPARE(seen, QList<State>({State::Browse, State::Edit, State::Browse, State::Insert, State::Inactive}));
    }

    // On post, the appended row draws its ID from the generator. It stays at the end of the buffer
    // even though its name sorts first, and only a reopen puts it where the select's ORDER BY
    // does.
    void postDrawsTheKeyAndAnAppendedRowStaysLast()
    {
        TestDb tdb(5);
        auto dm = connectedDM(tdb.path());
        db::Dataset& s = dm->IB_SERVICOS; // ordered by SERVICO
        s.open();
        s.append();
        // rowCount already includes the row being appended: the 8 rows read plus 1.
        QCOMPARE(s.rowCount(), 9);
        dm->IB_SERVICOSSERVICO->setAsString("AAA PRIMEIRO NA ORDEM");
        s.post();
        QCOMPARE(s.state(), State::Browse);
        QCOMPARE(dm->IB_SERVICOSID->asInteger(), 9); // the generator stood at 8
        // The posted row stays at index 8, the last of the 9, and is not moved to its sorted
        // place.
        QCOMPARE(s.currentRow(), 8);
        QVERIFY(dm->IB_SERVICOSVALOR->isNull());
        // Column 1 of the row is SERVICO.
        QCOMPARE(s.valueAt(8, 1).text, "AAA PRIMEIRO NA ORDEM");
        dm->IBTransaction1.commitRetaining();
        s.close();
        s.open();
        QCOMPARE(dm->IB_SERVICOSSERVICO->asString(), "AAA PRIMEIRO NA ORDEM"); // reopened: in the select's order
    }

    // Editing another column must leave VALOR as it was. Its text before the edit is compared with
    // its text after a reopen.
    void alterationWritesTheDecimalBackUnchanged()
    {
        TestDb tdb(0);
        auto dm = connectedDM(tdb.path());
        db::Dataset& s = dm->IB_SERVICOS;
        s.open();
        const QString before = dm->IB_SERVICOSVALOR->asString();
        QVERIFY(!before.isEmpty());
        s.edit();
        dm->IB_SERVICOSSERVICO->setAsString("OUTRO NOME");
        s.post();
        dm->IBTransaction1.commitRetaining();
        s.close();
        s.open();
        // last() reads every row, so the loop below sees all of them. found is set only on the row
        // with the new name.
        s.last();
        bool found = false;
        for (int r = 0; r < s.recordCount(); ++r)
            if (s.valueAt(r, 1).text == "OUTRO NOME") found = s.valueAt(r, 2).asText() == before;
        QVERIFY(found);
    }

    // A refused post must leave the dataset in Insert with the typed values kept, so a corrected
    // ID can then be posted.
    void failedPostKeepsStateAndValues()
    {
        TestDb tdb(3);
        auto dm = connectedDM(tdb.path());
        db::Dataset& c = dm->IB_CARROS;
        c.open();
        c.append();
        dm->IB_CARROSNOME->setAsString("FULANO");
        dm->IB_CARROSID->setAsInteger(1); // taken: the primary key refuses it
        QVERIFY_THROWS_EXCEPTION(db::Error, c.post());
        QCOMPARE(c.state(), State::Insert);
        QCOMPARE(dm->IB_CARROSNOME->asString(), "FULANO");
        // That is 3 stored rows plus the one still being inserted. After the successful post,
        // recordCount also counts 4.
        QCOMPARE(c.rowCount(), 4);
        dm->IB_CARROSID->setAsInteger(99);
        c.post();
        QCOMPARE(c.recordCount(), 4);
    }

    void fieldsRefuseWhatTheyCannotHold()
    {
        TestDb tdb(1);
        auto dm = connectedDM(tdb.path());
        db::Dataset& c = dm->IB_CARROS;
        c.open();
        // Outside Edit or Insert a field refuses any value.
        QVERIFY_THROWS_EXCEPTION(db::Error, dm->IB_CARROSNOME->setAsString("NOT EDITING"));
        c.edit();
        // The plate is one character longer than the column allows.
        QVERIFY_THROWS_EXCEPTION(db::Error, dm->IB_CARROSPLACA->setAsString("ABC12345"));
        QVERIFY_THROWS_EXCEPTION(db::Error, dm->IB_CARROSDATA->setAsString("31/02/2024"));
        // 2024 is a leap year, so 29 February is accepted while 31 February was refused.
        dm->IB_CARROSDATA->setAsString("29/02/2024");
        QCOMPARE(dm->IB_CARROSDATA->asDate(), QDate(2024, 2, 29));
    }

    void commitRetainingKeepsCursorAndRollbackClosesEverything()
    {
        TestDb tdb(2500); // more rows than the first read brings
        auto dm = connectedDM(tdb.path());
        db::Dataset& d = dm->IB_DESPACHANTES;
        d.open();
        d.setCurrentRow(3);
        // With p = 10, the later count of 2490 is 2500 minus the 10 protocols at or below 10. The
        // reopen with 2400 leaves 100.
        dm->IB_CARROS.setSelectSQL({"select * from CARROS where PROTOCOLO > :p order by PROTOCOLO"});
        dm->IB_CARROS.setParamText("p", "10");
        QSignalSpy afterOpen(&dm->IB_CARROS, &db::Dataset::afterOpen);
        disconnect(&dm->IB_CARROS, &db::Dataset::afterOpen, dm.get(), &TDM::IB_CARROSAfterOpen); // keep it lazy
        dm->IB_CARROS.readBuffered(); // the cursor read on as rows are asked for, as the registers are
        dm->IB_CARROS.open();
        QVERIFY(!dm->IB_CARROS.fetchedAll());
        dm->IB_SERVICOS.open();
        dm->IB_SERVICOS.edit();

        // After commitRetaining, the current row of one dataset, the Edit state of another and the
        // half-read cursor of a third all continue.
        dm->IBTransaction1.commitRetaining();
        QCOMPARE(d.currentRow(), 3);
        QCOMPARE(dm->IB_SERVICOS.state(), State::Edit);
        dm->IB_CARROS.fetchAll(); // the cursor survived the commit
        QCOMPARE(dm->IB_CARROS.recordCount(), 2490);

        dm->IB_GERAIS.open();
        // IB_GERAIS was opened just before, so the rollback also closes a dataset opened since the
        // last commit.
        dm->IBTransaction1.rollback();
        for (db::Dataset* ds : {&dm->IB_CARROS, &dm->IB_DESPACHANTES, &dm->IB_SERVICOS, &dm->IB_GERAIS})
            QCOMPARE(ds->state(), State::Inactive);
        QVERIFY(!dm->IBTransaction1.active());
        QCOMPARE(dm->IB_CARROS.paramText(0), QString()); // parameter values are gone with it
        dm->IB_CARROS.setParamText(0, "2400");
        dm->IB_CARROS.open(); // and a new transaction starts on opening
        QVERIFY(dm->IBTransaction1.active());
        dm->IB_CARROS.fetchAll();
        QCOMPARE(dm->IB_CARROS.recordCount(), 100);
    }

    // Leaving the scope destroys the data module, as the end of the run does. The posted row is
    // committed and the append still pending is dropped, so there are 2 + 1 = 3 rows, one of them
    // named POSTADO.
    void endOfRunCommitsWhatWasPostedAndDropsWhatWasNot()
    {
        TestDb tdb(2);
        {
            auto dm = connectedDM(tdb.path());
            dm->IB_CARROS.open();
            dm->IB_CARROS.append();
            dm->IB_CARROSNOME->setAsString("POSTADO");
            dm->IB_CARROS.post(); // no commit follows
            dm->IB_CARROS.append();
            dm->IB_CARROSNOME->setAsString("NAO POSTADO");
        } // the program ends
        QCOMPARE(readOnOtherConnection(tdb.path(), "select count(*) from CARROS"), "3");
        QCOMPARE(readOnOtherConnection(tdb.path(), "select count(*) from CARROS where NOME = 'POSTADO'"), "1");
    }

    // The delete was never committed, so the rollback brings back all 3 rows. The open after it
    // starts a new transaction.
    void rollbackUndoesUncommittedWork()
    {
        TestDb tdb(3);
        auto dm = connectedDM(tdb.path());
        dm->IB_CARROS.open();
        dm->IB_CARROS.deleteRow();
        dm->IBTransaction1.rollback();
        dm->IB_CARROS.open();
        QCOMPARE(dm->IB_CARROS.recordCount(), 3);
    }

    // The update to row 1 is checked after refresh. The row inserted elsewhere is checked only
    // after a close and open: 3 + 1 = 4.
    void anotherConnectionsCommitShowsOnReopen()
    {
        TestDb tdb(3);
        auto dm = connectedDM(tdb.path());
        dm->IB_CARROS.open();
        execOnOtherConnection(tdb.path(), "update CARROS set NOME = 'OUTRA ESTACAO' where ID = 1");
        QVERIFY(dm->IB_CARROSNOME->asString() != "OUTRA ESTACAO"); // the buffer holds what was read
        dm->IB_CARROS.refresh();
        QCOMPARE(dm->IB_CARROSNOME->asString(), "OUTRA ESTACAO");
        execOnOtherConnection(tdb.path(), "insert into CARROS (ID, PROTOCOLO) values (50, 50)");
        dm->IB_CARROS.close();
        dm->IB_CARROS.open();
        QCOMPARE(dm->IB_CARROS.recordCount(), 4);
    }

    // When another connection has deleted the row, both the post and the delete fail. The post
    // leaves the dataset in Edit, and the buffer still holds 3 rows.
    void writeThatFindsNoRowFails()
    {
        TestDb tdb(3);
        auto dm = connectedDM(tdb.path());
        db::Dataset& c = dm->IB_CARROS;
        c.open();
        execOnOtherConnection(tdb.path(), "delete from CARROS where ID = 1");
        c.edit();
        dm->IB_CARROSNOME->setAsString("PERDIDO");
        QVERIFY_THROWS_EXCEPTION(db::Error, c.post());
        QCOMPARE(c.state(), State::Edit);
        c.cancel();
        QVERIFY_THROWS_EXCEPTION(db::Error, c.deleteRow());
        QCOMPARE(c.recordCount(), 3);
    }

    // A TestDb with no count leaves IB_DESPACHANTES empty. The error text begins with the
    // dataset's name.
    void deleteOnEmptyDatasetNamesIt()
    {
        TestDb tdb;
        auto dm = connectedDM(tdb.path());
        dm->IB_DESPACHANTES.open();
        try {
            dm->IB_DESPACHANTES.deleteRow();
            QFAIL("deleted on an empty dataset");
        } catch (const db::Error& e) {
            QCOMPARE(e.text(), "IB_DESPACHANTES: Não é possível realizar esta operação em um arquivo vazio");
        }
    }

    void deleteRemovesTheRowAndKeepsAPlace()
    {
        TestDb tdb(4);
        auto dm = connectedDM(tdb.path());
        db::Dataset& c = dm->IB_CARROS;
        c.open();
        // Deleting the last of 4 rows leaves 3, with the current row on the new last index, 2.
        c.last();
        c.deleteRow();
        QCOMPARE(c.recordCount(), 3);
        QCOMPARE(c.currentRow(), 2);
        c.first();
        // The bookmark is on row 0, with PROTOCOLO 1. Row 1 is deleted, and going back to the mark
        // must still land on PROTOCOLO 1.
        const auto mark = c.bookmark();
        c.setCurrentRow(1);
        c.deleteRow(); // rows before the marked one shift nothing
        c.last();
        c.gotoBookmark(mark);
        QCOMPARE(dm->IB_CARROSPROTOCOLO->asInteger(), 1);
    }

    // Fills 50000 slots of 238 bytes. alloc hands out indices 0, 1, 2 … in turn, and each row is
    // filled with the byte i % 251, so a row can be told apart from its neighbours.
    void rowStoreKeepsRowsInPlaceAndCompact()
    {
        db::RowStore store;
        const unsigned len = 238;
        store.reset(len);
        std::vector<unsigned char*> where;
        for (quint32 i = 0; i < 50000; ++i) {
            const quint32 s = store.alloc();
            QCOMPARE(s, i);
            std::memset(store.at(s), int(i % 251), len);
            where.push_back(store.at(s));
        }
        // Every 997th row is sampled, 51 rows from 0 to 49850. Each must keep its first address
        // and its last byte.
        for (quint32 i = 0; i < 50000; i += 997) {
            QCOMPARE(store.at(i), where[i]); // growing never moved a stored row
            QCOMPARE(int(store.at(i)[len - 1]), int(i % 251));
        }
        // The bound is 1.5 × 50000 × 238 = 17,850,000 bytes for 11,900,000 bytes of rows.
        QVERIFY(store.bytes() <= size_t(1.5 * 50000 * len));
        store.unallocLast();
        QCOMPARE(store.count(), 49999u);
    }
};

QTEST_GUILESS_MAIN(TestDataset)
#include "test_dataset.moc"
