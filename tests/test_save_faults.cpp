// Saves that must not lose or invent anything: two workstations altering one vehicle through a
// server of the test's own (the later save fails instead of undoing the earlier one), and the
// protocol counter at the last number a protocol can take.
#include "tests/Fixture.h"
#include "tests/TestServer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>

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

// Cuts the program's connection from the server's side, as a network that fails does, while a
// statement of its own containing `text` runs on the server. The sequence LENTO, which keeps
// that statement running, is put back to 0 first, so that the statement's next run is quick.
std::thread cutWhileRunning(const QString& database, const QString& text, std::atomic<bool>& cut)
{
    return std::thread([database, text, &cut] {
        for (int i = 0; i < 1200 && !cut; ++i) {
            const QString id = readOrFailure(database, "select first 1 MON$ATTACHMENT_ID from MON$STATEMENTS where "
                                                       "MON$STATE = 1 and MON$ATTACHMENT_ID <> CURRENT_CONNECTION and "
                                                       "MON$SQL_TEXT containing '" + text + "'");
            if (id.toLongLong() <= 0) {
                QThread::msleep(50);
                continue;
            }
            try {
                execOnOtherConnection(database, "alter sequence LENTO restart with 0");
                execOnOtherConnection(database, "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = " + id);
                cut = true;
            } catch (const std::exception&) {
                return;
            }
        }
    });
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

    // The connection lost after the record was sent: while the insert ran (not stored) or after
    // the commit, while the grid was read again (stored). The next connection finds out which:
    // "foi gravado" with its protocol, or the typed values back in the form with the key they
    // drew; a second Salvar stores the record once.
    void lostAfterTheRecordWasSent_data()
    {
        QTest::addColumn<bool>("afterCommit");
        QTest::newRow("during the insert") << false;
        QTest::newRow("after the commit") << true;
    }
    void lostAfterTheRecordWasSent()
    {
        QFETCH(bool, afterCommit);
        TestDb db(5);
        TestServer server;
        QVERIFY2(server.started(), qPrintable(server.error()));
        const QString name = server.prefix() + db.path();
        execOnOtherConnection(name, "create sequence LENTO");
        if (!afterCommit) // an insert that is slow while LENTO is set
            execOnOtherConnection(name, "create trigger CARROS_LENTO for CARROS after insert as declare i integer = 0; "
                                        "begin if (gen_id(LENTO, 0) > 0) then while (i < 2000000000) do i = i + 1; end");
        ProgramRun run(Config(server.prefix() + db.folder())
                           .options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T", "UM_NOVO_APOS_SALVAR=F"}));
        TF_Principal& w = run.w();
        TDM& dm = run.dm();
        const int counter = readOnOtherConnection(name, "select PROTOCOLO from GERAIS").toInt();
        if (afterCommit) { // a vehicle query that is slow while LENTO is set
            dm.IB_CARROS.close();
            dm.IB_CARROS.setSelectSQL({"select * from CARROS where gen_id(LENTO, 0) = 0 or (select count(*) from "
                                       "RDB$FIELDS A, RDB$FIELDS B, RDB$FIELDS C, RDB$FIELDS D) < 0 order by PROTOCOLO"});
            dm.IB_CARROS.open();
        }
        w.BitBtn1->click();
        keys::retype(w.DBEdit1, "no ar");
        keys::retype(w.DBEdit2, "fusca");
        keys::retype(w.DBEdit6, "abc1234");
        readOnOtherConnection(name, "select gen_id(LENTO, 1) from RDB$DATABASE");

        std::atomic<bool> cut{false};
        std::thread cutter = cutWhileRunning(name, afterCommit ? "RDB$FIELDS D" : "insert into CARROS", cut);
        ScriptedPrompter script;
        script.then(Prompt::Message);
        w.BitBtn5->click();
        cutter.join();
        QVERIFY(cut);
        QCOMPARE(script.pending(), 0);
        const Shown& told = script.shown.last();
        QVERIFY2(told.detail.contains("conexão com o banco de dados caiu"), qPrintable(told.detail));
        QVERIFY(!dm.IBDatabase1.lost());
        const QString stored = "select count(*) from CARROS where NOME = 'NO AR'";
        if (afterCommit) {
            QCOMPARE(told.text, QString("A gravação foi interrompida por uma falha, mas o programa conferiu no banco de "
                                        "dados: o registro foi gravado, com o protocolo %1. Não é preciso digitá-lo de "
                                        "novo.").arg(counter + 1));
            QCOMPARE(readOnOtherConnection(name, stored), "1");
            QCOMPARE(dm.IB_CARROS.state(), State::Browse);
            QCOMPARE(dm.IB_CARROSNOME->asString(), "NO AR");
            QVERIFY(!w.BitBtn5->isEnabled()); // nothing to save twice
            return;
        }
        QCOMPARE(told.text, kFailure);
        QVERIFY2(told.detail.contains("voltaram ao formulário"), qPrintable(told.detail));
        QCOMPARE(readOnOtherConnection(name, stored), "0");
        QCOMPARE(dm.IB_CARROS.state(), State::Insert);
        QCOMPARE(w.DBEdit1->text() + '|' + w.DBEdit2->text() + '|' + w.DBEdit6->text(), "NO AR|FUSCA|ABC1234");
        const QString id = dm.IB_CARROSID->asString();
        QVERIFY(!id.isEmpty()); // the key drawn for the first try, kept
        w.BitBtn5->click();
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(readOnOtherConnection(name, stored), "1");
        QCOMPARE(readOnOtherConnection(name, "select ID || '|' || PROTOCOLO from CARROS where NOME = 'NO AR'"),
                 id + '|' + QString::number(counter + 2)); // the first number stays drawn, as any failed save's
    }

    // A value the database refuses as a duplicate: every other typed value stays in the form,
    // and once the clerk corrects that one, Salvar stores the record.
    void duplicateCorrectedAndSaved()
    {
        TestDb db(3);
        execOnOtherConnection(db.path(), "create unique index CARROS_PLACA on CARROS (PLACA)");
        const QString taken = readOnOtherConnection(db.path(), "select first 1 PLACA from CARROS where PLACA <> ''");
        ProgramRun run(Config(db.folder()).options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=F", "UM_NOVO_APOS_SALVAR=F"}));
        TF_Principal& w = run.w();
        ScriptedPrompter script;
        w.BitBtn1->click();
        keys::retype(w.DBEdit3, "77");
        keys::retype(w.DBEdit1, "repetido");
        keys::retype(w.DBEdit2, "opala");
        keys::retype(w.DBEdit6, taken);
        keys::retype(w.DBEdit4, "1975");
        script.then(Prompt::Message);
        w.BitBtn5->click();
        QCOMPARE(script.pending(), 0);
        QCOMPARE(script.shown[0].text, kFailure);
        QVERIFY2(script.shown[0].detail.contains("Já existe um registro com este mesmo valor"), qPrintable(script.shown[0].detail));
        QCOMPARE(run.dm().IB_CARROS.state(), State::Insert);
        QCOMPARE(w.DBEdit3->text() + '|' + w.DBEdit1->text() + '|' + w.DBEdit2->text() + '|' + w.DBEdit6->text() + '|' +
                     w.DBEdit4->text(),
                 "77|REPETIDO|OPALA|" + taken + "|1975");
        keys::retype(w.DBEdit6, "new0001");
        w.BitBtn5->click();
        QCOMPARE(script.shown.size(), 1);
        QCOMPARE(readOnOtherConnection(db.path(), "select PROTOCOLO || '|' || VEICULO || '|' || PLACA || '|' || ANO "
                                                  "from CARROS where NOME = 'REPETIDO'"),
                 "77|OPALA|NEW0001|1975");
    }
};

QTEST_MAIN(TestSaveFaults)
#include "test_save_faults.moc"
