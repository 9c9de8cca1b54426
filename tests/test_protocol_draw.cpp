// The protocol counter drawn for a save: one request where the table holds the one counter row
// in range, the step-by-step way (with its messages) for everything else, the same numbers
// either way.
#include "data/RecordFlows.h"
#include "data/U_DM.h"
#include "tests/TestDb.h"

#include <QTest>

class TestProtocolDraw : public QObject {
    Q_OBJECT

private slots:
    void drawnWhateverTheTableHolds_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("drawn");      // 0: the draw fails
        QTest::addColumn<QString>("counter"); // GERAIS afterwards, as "row|row"
        QTest::addColumn<QString>("failure"); // a part of the message
        QTest::newRow("one row") << "update GERAIS set PROTOCOLO = 41" << 42 << "42" << QString();
        QTest::newRow("zero") << "update GERAIS set PROTOCOLO = 0" << 1 << "1" << QString();
        QTest::newRow("empty") << "delete from GERAIS" << 1 << "1" << QString();
        QTest::newRow("negative") << "update GERAIS set PROTOCOLO = -3" << 0 << "-3" << "negativo";
        QTest::newRow("last protocol") << "update GERAIS set PROTOCOLO = 2147483647" << 0 << "2147483647" << "último";
        // Two rows: the one request does not fit (it would move both); the first row read is
        // the counter, as before.
        QTest::newRow("two rows") << "insert into GERAIS (PROTOCOLO) values (7)" << 0 << QString() << QString();
    }
    void drawnWhateverTheTableHolds()
    {
        QFETCH(QString, setup);
        QFETCH(int, drawn);
        QFETCH(QString, counter);
        QFETCH(QString, failure);
        TestDb tdb(3);
        execOnOtherConnection(tdb.path(), "update GERAIS set PROTOCOLO = 5");
        execOnOtherConnection(tdb.path(), setup);
        const QString before = readOnOtherConnection(tdb.path(), "select cast(list(PROTOCOLO, '|') as varchar(200)) from GERAIS");
        auto dm = connectedDM(tdb.path());
        if (setup.startsWith(u"insert")) {
            // Whichever row the engine gives first is drawn from and moved on by one; the other stays.
            const int n = dm->drawNextProtocol();
            const QStringList rows = before.split(u'|');
            QVERIFY2(rows.contains(QString::number(n - 1)), qPrintable(before));
            QStringList after = readOnOtherConnection(tdb.path(), "select cast(list(PROTOCOLO, '|') as varchar(200)) from GERAIS").split(u'|');
            QStringList expected = rows;
            expected[rows.indexOf(QString::number(n - 1))] = QString::number(n);
            after.sort();
            expected.sort();
            QCOMPARE(after, expected);
            return;
        }
        if (drawn == 0) {
            try {
                dm->drawNextProtocol();
                QFAIL("drawn from a counter out of range");
            } catch (const db::Error& e) {
                QVERIFY2(e.text().contains(failure), qPrintable(e.text()));
            }
        } else {
            QCOMPARE(dm->drawNextProtocol(), drawn);
            // Committed: another workstation sees it.
        }
        QCOMPARE(readOnOtherConnection(tdb.path(), "select cast(list(PROTOCOLO, '|') as varchar(200)) from GERAIS"), counter);
        QCOMPARE(dm->IB_GERAIS.state(), db::State::Inactive);
        if (drawn) QCOMPARE(dm->drawNextProtocol(), drawn + 1); // and again, through the same prepared request
    }

    // Salvar of a new vehicle draws its ID in the protocol's own request where that fits (and the
    // post draws it where the counter went step by step): one ID per vehicle either way, the
    // vehicle stored under it with the protocol drawn.
    void vehicleKeyDrawnWithTheProtocol_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("together");
        QTest::newRow("one request") << "update GERAIS set PROTOCOLO = 41" << true;
        QTest::newRow("step by step") << "delete from GERAIS" << false;
    }
    void vehicleKeyDrawnWithTheProtocol()
    {
        QFETCH(QString, setup);
        QFETCH(bool, together);
        TestDb tdb(3);
        execOnOtherConnection(tdb.path(), setup);
        const auto generator = [&] { return readOnOtherConnection(tdb.path(), "select gen_id(CARROS_K, 0) from RDB$DATABASE").toLongLong(); };
        auto dm = connectedDM(tdb.path());
        const qint64 before = generator();
        qint64 key = -1;
        const int drawn = dm->drawNextProtocol(TDM::kCounterAttempts, &key);
        QCOMPARE(key, together ? before + 1 : 0);

        Configuracao options;
        options.ProtocoloAutomatico = QStringLiteral("T");
        options.UmNovoAposSalvar = QStringLiteral("F");
        flows::VehicleFlows vehicles(*dm);
        vehicles.startNew(true, {});
        dm->IB_CARROSNOME->setAsString(QStringLiteral("NOVO COM CHAVE"));
        const qint64 beforeSave = generator();
        QCOMPARE(vehicles.save(options, QDate(2026, 12, 13), {}), flows::VehicleFlows::Saved::New);
        QCOMPARE(generator(), beforeSave + 1);
        QCOMPARE(readOnOtherConnection(tdb.path(), "select ID || '/' || PROTOCOLO from CARROS where NOME = 'NOVO COM CHAVE'"),
                 QStringLiteral("%1/%2").arg(beforeSave + 1).arg(drawn + 1));
    }
};

QTEST_MAIN(TestProtocolDraw)
#include "test_protocol_draw.moc"
