/*
 * Tests the engine layer on its own. The cases cover parseSql turning :name parameters into ?
 * marks, dateFromText's dd/mm/yyyy rules, and encode and decode of a value into a column's message
 * buffer. They also cover a failed connect carrying the engine's text, LIKE patterns longer than
 * their column, and an update refused at once when two connections touch the same row. Only the
 * last two build a database through TestDb.
 */
#include "data/Engine.h"
#include "tests/TestDb.h"

#include <QTest>

using db::Value;

class TestEngine : public QObject {
    Q_OBJECT

private slots:
    // Names are upper-cased and a repeated name is listed once, while each occurrence still
    // becomes a ?. After LIKE the mark is cast to VARCHAR(1024), and text inside quotes or
    // comments is left alone.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none") << "select * from CARROS order by PROTOCOLO" << "select * from CARROS order by PROTOCOLO"
                              << QStringList{};
        QTest::newRow("case ignored, repeated once")
            << "where ID = :old_id or X = :Old_Id" << "where ID = ? or X = ?" << QStringList{"OLD_ID"};
        QTest::newRow("LIKE pattern widened")
            << "Where NOME LIKE   :pNOME1\r\nor    NOME LIKE   :pNOME2"
            << "Where NOME LIKE   CAST(? AS VARCHAR(1024))\r\nor    NOME LIKE   CAST(? AS VARCHAR(1024))"
            << QStringList{"PNOME1", "PNOME2"};
        QTest::newRow("equality not widened") << "Where PLACA = :pNOME1" << "Where PLACA = ?" << QStringList{"PNOME1"};
        QTest::newRow("word ending in like is no LIKE")
            << "where UNLIKE = :a" << "where UNLIKE = ?" << QStringList{"A"};
        QTest::newRow("colons in literals and comments stay")
            << "select ':x', \":y\" /* :z */ from T -- :w\nwhere A = :b" << "select ':x', \":y\" /* :z */ from T -- :w\nwhere A = ?"
            << QStringList{"B"};
        QTest::newRow("quote doubled inside literal") << "where A = 'it''s :no' and B = :yes"
                                                      << "where A = 'it''s :no' and B = ?" << QStringList{"YES"};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, sql);
        QFETCH(QStringList, names);
        const db::ParsedSql p = db::parseSql(text);
        // p.sql is bytes, read back as Latin-1 for the comparison.
        QCOMPARE(QString::fromLatin1(p.sql), sql);
        QCOMPARE(QStringList(p.names.begin(), p.names.end()), names);
    }

    // Empty text and blank or placeholder masks give a null value. Impossible days, months and
    // half-typed dates throw.
    void dateText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date"); // invalid: null
        QTest::addColumn<bool>("fails");
        QTest::newRow("dd/mm/yyyy") << "05/03/2024" << QDate(2024, 3, 5) << false;
        QTest::newRow("empty is null") << "" << QDate() << false;
        QTest::newRow("blank mask is null") << "  /  /    " << QDate() << false;
        QTest::newRow("mask placeholders null") << "__/__/____" << QDate() << false;
        QTest::newRow("31 February") << "31/02/2024" << QDate() << true;
        QTest::newRow("month 13") << "01/13/2024" << QDate() << true;
        QTest::newRow("half typed") << "12/0 /2024" << QDate() << true;
        QTest::newRow("words") << "ontem" << QDate() << true;
    }
    void dateText()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QFETCH(bool, fails);
        if (fails) {
            QVERIFY_THROWS_EXCEPTION(db::Error, db::dateFromText(text));
            return;
        }
        const Value v = db::dateFromText(text);
        QCOMPARE(v.isNull(), !date.isValid());
        if (date.isValid()) {
            QCOMPARE(v.date, date);
            QCOMPARE(v.asText(), text); // read back, it sets the same value again
        }
    }

    // The 12-byte message holds the value from offset 0 and the null indicator at offset 10.
    void encodeRejectsWhatAColumnCannotHold()
    {
        db::Column c;
        c.name = "PLACA";
        c.type = SQL_VARYING;
        c.length = 7;
        c.offset = 0;
        c.nullOffset = 10;
        unsigned char msg[12] = {};
        db::encode(c, msg, Value::ofText("ABC1234"));
        QCOMPARE(db::decode(c, msg).text, "ABC1234");
        // Eight characters are refused for a column of length 7.
        QVERIFY_THROWS_EXCEPTION(db::Error, db::encode(c, msg, Value::ofText("ABC12345")));
        c.type = SQL_LONG;
        c.length = 4;
        QVERIFY_THROWS_EXCEPTION(db::Error, db::encode(c, msg, Value::ofText("12a")));
        // 2 to the 40th, 1099511627776, does not fit the 4-byte column, and neither does the
        // non-numeric "12a".
        QVERIFY_THROWS_EXCEPTION(db::Error, db::encode(c, msg, Value::ofInt(qint64(1) << 40)));
        // Surrounding spaces are trimmed before the number is read, and empty text below is stored
        // as null.
        db::encode(c, msg, Value::ofText(" 42 "));
        QCOMPARE(db::decode(c, msg).asInteger(), 42);
        db::encode(c, msg, Value::ofText(""));
        QVERIFY(db::decode(c, msg).isNull());
    }

    // With scale -2, the text 12,5 with a comma is read as 12.50, and the integer -7 comes back
    // with the same two decimals.
    void decimalKeepsItsScale()
    {
        db::Column c;
        c.type = SQL_INT64;
        c.scale = -2;
        c.length = 8;
        c.nullOffset = 8;
        unsigned char msg[10] = {};
        db::encode(c, msg, Value::ofText("12,5"));
        QCOMPARE(db::decode(c, msg).asText(), "12.50");
        db::encode(c, msg, Value::ofInt(-7, 0));
        QCOMPARE(db::decode(c, msg).asText(), "-7.00");
    }

    // The folder nada is never created, so the connect must fail and leave the database not
    // connected.
    void connectFailureCarriesTheEngineMessage()
    {
        QTemporaryDir dir;
        db::Database d;
        d.databaseName = dir.path() + "/nada/BD.GDB";
        d.params = schema::connectParams();
        try {
            d.connect();
            QFAIL("connected to a missing file");
        } catch (const db::Error& e) {
            QVERIFY2(e.text().contains("BD.GDB") || e.text().contains("No such file"), e.what());
        }
        QVERIFY(!d.connected());
    }

    void likeAcceptsPatternsLongerThanTheColumn()
    {
        TestDb tdb;
        execOnOtherConnection(tdb.path(), "insert into CARROS (ID, PROTOCOLO, VEICULO, ESCRITORIO) values "
                                          "(1, 4217, 'FIAT UNO MILLE FIRE 1.0 QUATRO PORTAS XX', '0042')");
        auto dm = connectedDM(tdb.path());
        db::Dataset& ds = dm->IB_CARROS;
        const QString term40 = "FIAT UNO MILLE FIRE 1.0 QUATRO PORTAS XX";
        QCOMPARE(term40.size(), 40);
        struct Case {
            QString lines;
            QString value;
            int rows;
        };
        // The VEICULO row holds the 40-character term. Wrapping it in % makes a 42-character
        // pattern that must still match, and an integer column is matched by its decimal text,
        // 4217.
        const Case cases[] = {
            {"Where VEICULO LIKE   :pNOME2", "%" + term40 + "%", 1},         // 42 against 40
            {"Where ESCRITORIO LIKE   :pNOME2", "%0042%", 1},               // 6 against 4
            {"Where PROTOCOLO LIKE   :pPROTOCOLO", "42%", 1},              // integer by its decimal text
            {"Where PROTOCOLO LIKE   :pPROTOCOLO", "%17", 1},
            {"Where PROTOCOLO LIKE   :pPROTOCOLO", "5%", 0},
            {"Where VEICULO LIKE   :pNOME2", "%fiat%", 0},                    // case matters
        };
        for (const Case& c : cases) {
            ds.close();
            ds.setSelectSQL({"Select * from CARROS", c.lines, "order by PROTOCOLO"});
            ds.setParamText(0, c.value);
            ds.open();
            QVERIFY2(ds.recordCount() == c.rows, qPrintable(c.lines + " " + c.value));
        }
    }

    // Connection a updates row 1 and does not commit, so b's update of the same row must come back
    // as a Conflict carrying the engine's own words.
    void conflictingUpdateFailsAtOnce()
    {
        TestDb tdb(3);
        auto a = connectedDM(tdb.path());
        auto b = connectedDM(tdb.path());
        db::executeImmediate(&a->IBTransaction1, "update CARROS set NOME = 'A' where ID = 1");
        // Both transactions live in this thread: one that waited for the other to end would hang
        // the test. A wait with a lock time-out ends in the same refusal, only later, so the
        // transaction must ask for none.
        QVERIFY(b->IBTransaction1.params.contains(QStringLiteral("nowait")));
        try {
            db::executeImmediate(&b->IBTransaction1, "update CARROS set NOME = 'B' where ID = 1");
            QFAIL("the second update was not refused");
        } catch (const db::Error& e) {
            QCOMPARE(int(e.kind()), int(db::Error::Kind::Conflict));
            QVERIFY2(e.engineText().contains("concurrent transaction"), qPrintable(e.engineText()));
        }
    }
};

QTEST_GUILESS_MAIN(TestEngine)
#include "test_engine.moc"
