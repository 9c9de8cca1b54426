// Saves that must not lose or invent anything: two workstations altering one vehicle through a
// server of the test's own (the later save fails instead of undoing the earlier one), and the
// protocol counter at the last number a protocol can take.
#include "tests/Fixture.h"
#include "tests/TestServer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

using db::State;
using ui::Prompt;

namespace {

const QString kFailure = QStringLiteral("Ocorreu um erro na gravação dos dados");
const QString kRebase = QStringLiteral("Deseja que o novo valor seja assumido\rcomo BASE para os  NOVOS protocolos ?");

// Replaces an edit's text as a user does: all of it selected, typed over, a key per character
// (sent to the edit itself: two main windows are open, only one of them active).
void retype(ui::DBEdit* e, const QString& text)
{
    e->setFocus();
    e->selectAll();
    for (char32_t cp : text.toUcs4()) {
        const QString ch = QString::fromUcs4(&cp, 1);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, ch);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, ch);
        QApplication::sendEvent(e, &press);
        QApplication::sendEvent(e, &release);
    }
}

} // namespace

class TestSaveFaults : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        ui::setEnding(false);
        ui::setInterrupted(false);
    }

    // A and B read the same vehicle. A alters its name and saves, or deletes it, or another
    // program changes it; then B, whose form still shows what it read, changes the plate and
    // saves: B's save takes the failure path and says why, A's change stays.
    void noLostUpdate_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("A saved a new name") << "alter";
        QTest::newRow("A deleted the vehicle") << "delete";
        QTest::newRow("another program changed the year") << "sql";
    }
    void noLostUpdate()
    {
        QFETCH(QString, first);
        TestDb db(5);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        const QString name = server.prefix() + db.path();
        const Config config = Config(server.prefix() + db.folder()).options(allRegisters("F"));
        ProgramRun a(config), b(config);
        QVERIFY(a.dm().IBDatabase1.connected() && b.dm().IBDatabase1.connected());
        const QString id = a.dm().IB_CARROSID->asString();
        QCOMPARE(b.dm().IB_CARROSID->asString(), id);
        const QString before = readOnOtherConnection(name, "select NOME || '|' || PLACA || '|' || ANO from CARROS where ID = " + id);

        ScriptedPrompter script;
        QString expected; // the row as the database must hold it at the end
        if (first == u"alter") {
            a.w().BitBtn2->click();
            retype(a.w().DBEdit1, "nome da primeira");
            a.w().BitBtn5->click();
            QCOMPARE(a.dm().IB_CARROS.state(), State::Browse);
            expected = "NOME DA PRIMEIRA|" + before.section(u'|', 1);
        } else if (first == u"delete") {
            script.then(Prompt::Confirm, 1);
            a.w().BitBtn3->click();
            expected = "<none>";
        } else {
            execOnOtherConnection(name, "update CARROS set ANO = '1999' where ID = " + id);
            expected = before.section(u'|', 0, 1) + "|1999";
        }
        QCOMPARE(script.pending(), 0);

        b.w().BitBtn2->click();
        retype(b.w().DBEdit6, "xyz9999");
        script.then(Prompt::Message);
        b.w().BitBtn5->click();
        QCOMPARE(script.pending(), 0);
        const Shown& shown = script.shown.last();
        QCOMPARE(shown.text, kFailure);
        QVERIFY2(shown.detail.contains("alterado ou excluído por outra estação"), qPrintable(shown.detail));
        // B's plate is back: over the vehicle as the database now holds it, or as a new record
        // when it is gone.
        QCOMPARE(b.dm().IB_CARROS.state(), first == u"delete" ? State::Insert : State::Edit);
        QCOMPARE(b.w().DBEdit6->text(), "XYZ9999");
        if (first != u"delete") QCOMPARE(b.dm().IB_CARROSNOME->asString() + '|' + b.dm().IB_CARROSANO->asString(),
                                         expected.section(u'|', 0, 0) + '|' + expected.section(u'|', 2));
        QVERIFY(b.w().BitBtn5->isEnabled());

        QCOMPARE(readOnOtherConnection(name, "select NOME || '|' || PLACA || '|' || ANO from CARROS where ID = " + id), expected);
        QCOMPARE(readOnOtherConnection(name, "select count(*) from CARROS where PLACA = 'XYZ9999'"), "0");
        QCOMPARE(readOnOtherConnection(name, "select count(*) from CARROS"), first == u"delete" ? "4" : "5");
        // B cancels, reads the register again and sees what the database holds.
        b.w().BitBtn6->click();
        b.w().BitBtn1->click();
        b.w().BitBtn6->click();
        b.dm().IB_CARROS.first();
        if (first != u"delete") QCOMPARE(b.dm().IB_CARROSNOME->asString() + '|' + b.dm().IB_CARROSPLACA->asString() + '|' +
                                             b.dm().IB_CARROSANO->asString(),
                                         expected);
    }

    // Automatic numbering at the top of the integer range: the last protocol is given once;
    // after it, and from a counter an older version left negative, a save fails with a clear
    // reason and nothing is stored, the counter included.
    void counterAtItsEnd_data()
    {
        QTest::addColumn<QString>("counter");
        QTest::addColumn<QString>("shownByNovo");
        QTest::addColumn<QString>("saved");  // the new vehicle's protocol; empty: the save fails
        QTest::addColumn<QString>("detail"); // of the failure
        QTest::newRow("one before the last") << "2147483646" << "2147483647" << "2147483647" << "";
        QTest::newRow("at the last") << "2147483647" << "2147483648" << ""
                                     << "O contador de protocolos chegou ao último número possível (2147483647)";
        QTest::newRow("wrapped by an older version") << "-2147483648" << "-2147483647" << ""
                                                      << "O contador de protocolos está negativo (-2147483648)";
    }
    void counterAtItsEnd()
    {
        QFETCH(QString, counter);
        QFETCH(QString, shownByNovo);
        QFETCH(QString, saved);
        QFETCH(QString, detail);
        TestDb db(3);
        execOnOtherConnection(db.path(), "update GERAIS set PROTOCOLO = " + counter);
        ProgramRun run(Config(db.folder()).options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T", "UM_NOVO_APOS_SALVAR=F"}));
        ScriptedPrompter script;
        TF_Principal& w = run.w();
        w.BitBtn1->click();
        QCOMPARE(w.Edit6->text(), shownByNovo);
        w.Edit6->setFocus();
        QTest::keyClick(w.Edit6, Qt::Key_Return); // left unchanged: nothing asked
        retype(w.DBEdit1, "ultimo");
        if (saved.isEmpty()) script.then(Prompt::Message);
        w.BitBtn5->click();
        QCOMPARE(script.pending(), 0);
        if (saved.isEmpty()) {
            QCOMPARE(script.shown.last().text, kFailure);
            QVERIFY2(script.shown.last().detail.startsWith(detail), qPrintable(script.shown.last().detail));
            QCOMPARE(readOnOtherConnection(db.path(), "select count(*) from CARROS"), "3");
            QCOMPARE(readOnOtherConnection(db.path(), "select PROTOCOLO from GERAIS"), counter);
        } else {
            QVERIFY(script.shown.isEmpty());
            QCOMPARE(readOnOtherConnection(db.path(), "select PROTOCOLO from CARROS where NOME = 'ULTIMO'"), saved);
            QCOMPARE(readOnOtherConnection(db.path(), "select PROTOCOLO from GERAIS"), saved);
        }
        QCOMPARE(readOnOtherConnection(db.path(), "select count(*) from CARROS where PROTOCOLO < 0"), "0");
    }

    // A new base typed into the protocol editor: up to the last protocol it is taken; beyond it,
    // or below 1, the error says the range and the counter stays.
    void rebasingWithinTheRange_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("counterAfter");
        QTest::addColumn<QString>("saved"); // empty: nothing saved
        QTest::newRow("the last protocol") << "2147483647" << "2147483646" << "2147483647";
        QTest::newRow("one past the last") << "2147483648" << "10" << "11";
        QTest::newRow("the smallest integer") << "-2147483648" << "10" << "11";
        QTest::newRow("zero") << "0" << "10" << "11";
        QTest::newRow("one") << "1" << "0" << "1";
    }
    void rebasingWithinTheRange()
    {
        QFETCH(QString, typed);
        QFETCH(QString, counterAfter);
        QFETCH(QString, saved);
        TestDb db(3);
        execOnOtherConnection(db.path(), "update GERAIS set PROTOCOLO = 10");
        ProgramRun run(Config(db.folder()).options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T", "UM_NOVO_APOS_SALVAR=F"}));
        ScriptedPrompter script;
        TF_Principal& w = run.w();
        w.BitBtn1->click();
        const bool refused = counterAfter == u"10";
        script.then(Prompt::Confirm, 1);
        if (refused) script.then(Prompt::Error);
        w.Edit6->setFocus();
        w.Edit6->setText(typed);
        QTest::keyClick(w.Edit6, Qt::Key_Return);
        QCOMPARE(script.pending(), 0);
        QCOMPARE(script.shown[0].text, kRebase);
        if (refused) QCOMPARE(script.shown[1].text, "O novo protocolo deve estar entre 1 e 2147483647");
        QCOMPARE(readOnOtherConnection(db.path(), "select PROTOCOLO from GERAIS"), counterAfter);
        retype(w.DBEdit1, "rebase");
        w.BitBtn5->click();
        QCOMPARE(readOnOtherConnection(db.path(), "select PROTOCOLO from CARROS where NOME = 'REBASE'"), saved);
        QCOMPARE(readOnOtherConnection(db.path(), "select count(*) from CARROS where PROTOCOLO < 0"), "0");
    }
};

QTEST_MAIN(TestSaveFaults)
#include "test_save_faults.moc"
