// The program over a server of the test's own that stops answering (SIGSTOP, no reset) in the
// middle of an action: after a few seconds the window says it waits for the server, naming it;
// "Parar de esperar", or the configured limit, cancels the call as a lost connection; once the
// server goes on, the next action connects again and nothing is stored twice or half.
#include "data/ServerCall.h"
#include "tests/Fixture.h"
#include "tests/TestServer.h"

#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>

#include <atomic>
#include <thread>

using ui::Prompt;

namespace {

const QString kLost = QStringLiteral("A conexão com o banco de dados caiu");

int portOf(const TestServer& s) { return s.prefix().section(u'/', 1).section(u':', 0, 0).toInt(); }

} // namespace

class TestServerNotice : public QObject {
    Q_OBJECT

    std::unique_ptr<TestDb> tdb;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ProgramRun> run;
    QString database;

    ProgramRun& start(const QString& limit = {}, int vehicles = 5)
    {
        tdb = std::make_unique<TestDb>(vehicles);
        server = std::make_unique<TestServer>();
        if (!server->started()) qFatal("%s", qPrintable(server->error()));
        database = server->prefix() + tdb->path();
        Config c(server->prefix() + tdb->folder());
        c.options({"INICIARABERTO=T", "PROTOCOLO_AUTOMATICO=T"});
        if (!limit.isEmpty()) c.rede("ESPERA_SERVIDOR", limit);
        run = std::make_unique<ProgramRun>(c);
        return *run;
    }

    // The notice's text names the test's server.
    bool namesTheServer(const QString& text) const
    {
        return text.contains(QStringLiteral("127.0.0.1, porta %1").arg(portOf(*server)));
    }

    // The first box was the notice, answered Parar de esperar; the second, the lost connection.
    void stoppedAsLost(const ScriptedPrompter& script, ProgramRun& r)
    {
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[0].kind, Prompt::Waiting);
        QVERIFY2(namesTheServer(script.shown[0].text), qPrintable(script.shown[0].text));
        QVERIFY2(script.shown[1].text.startsWith(kLost), qPrintable(script.shown[1].text));
        QVERIFY(r.dm().IBDatabase1.lost());
        QVERIFY(!r.dm().IB_CARROS.editing());
    }

    // Novo, a name, Salvar: the new vehicle stored, as the clerk does once the server is back.
    void saveNew(const QString& name)
    {
        TF_Principal& w = run->w();
        w.BitBtn1->click();
        QCOMPARE(run->dm().IB_CARROS.state(), db::State::Insert);
        run->dm().IB_CARROSNOME->setAsString(name);
        w.BitBtn5->click();
        QCOMPARE(readOrFailure(database, "select count(*) from CARROS where NOME = '" + name + "'"), QString("1"));
    }

private slots:
    void init() { ui::setEnding(false); }
    void cleanup()
    {
        if (server) server->resume();
        run.reset();
        server.reset();
        db::calls::setLimit(db::calls::kDefaultLimit);
    }

    // The notice names the server; Parar de esperar ends the wait (the limit is far beyond the
    // test's own timeout) as a lost connection; the server back, the next Novo connects again
    // and the work goes on.
    void stopWaiting()
    {
        ProgramRun& r = start("3600");
        ScriptedPrompter script;
        script.thenWaiting(true).then(Prompt::Error);
        server->pause();
        QElapsedTimer t;
        t.start();
        r.w().BitBtn1->click(); // Novo reads the counter from the server
        const qint64 took = t.elapsed();
        qInfo("notice answered, call ended after %lld ms", took);
        stoppedAsLost(script, r);
        if (QTest::currentTestFailed()) return;

        server->resume();
        saveNew("DEPOIS DE PARAR");
        QCOMPARE(script.shown.size(), 2);
    }

    // A new connection to a server that does not answer is waited for as any call: the notice
    // names the server and Parar de esperar ends the wait as a lost connection, the window free
    // again long before the limit, and the action stops there: one notice, not a second wait
    // for the next connection the action would make; the server back, the work goes on.
    void reconnectWhileTheServerDoesNotAnswer()
    {
        ProgramRun& r = start("3600");
        ScriptedPrompter script;
        script.thenWaiting(true).then(Prompt::Error);
        server->pause();
        r.w().BitBtn1->click(); // the call stopped: the connection is lost
        QCOMPARE(script.shown.size(), 2);
        QVERIFY(r.dm().IBDatabase1.lost());

        // The server still silent: Novo connects again, and the attempt waits in the notice.
        script.thenWaiting(true).then(Prompt::Error);
        r.w().BitBtn1->click();
        QCOMPARE(script.pending(), 0);
        QCOMPARE(script.shown.size(), 4);
        QCOMPARE(script.shown[2].kind, Prompt::Waiting);
        QVERIFY2(namesTheServer(script.shown[2].text), qPrintable(script.shown[2].text));
        QCOMPARE(script.shown[3].kind, Prompt::Error);
        QVERIFY2(script.shown[3].text.startsWith(kLost), qPrintable(script.shown[3].text));
        QVERIFY(r.dm().IBDatabase1.lost());
        QCOMPARE(r.dm().IB_CARROS.state(), db::State::Inactive); // Novo went no further

        server->resume();
        saveNew("DEPOIS DE RECONECTAR");
        QCOMPARE(script.shown.size(), 4);
    }

    // Nobody answers the notice: the configured limit cancels the call all the same.
    void limitWithoutAnswer()
    {
        ProgramRun& r = start("5");
        ScriptedPrompter script;
        script.then(Prompt::Error);
        server->pause();
        QElapsedTimer t;
        t.start();
        r.w().BitBtn1->click();
        const qint64 took = t.elapsed();
        qInfo("cancelled by the limit after %lld ms", took);
        QCOMPARE(script.shown.size(), 2);
        QCOMPARE(script.shown[0].kind, Prompt::Waiting); // shown, waited through
        QVERIFY2(script.shown[0].text.contains("5 segundos"), qPrintable(script.shown[0].text));
        QVERIFY2(script.shown[1].text.startsWith(kLost), qPrintable(script.shown[1].text));
        QVERIFY(r.dm().IBDatabase1.lost());

        server->resume();
        saveNew("DEPOIS DO LIMITE");
    }

    // The server stops answering while it counts an opening (the count runs on a thread of its
    // own after the window answered). The window's next call, which waits its turn on the
    // connection, and a new opening, which waits for the count to end, wait as for any call: the
    // notice names the server, and Parar de esperar ends the wait as a lost connection long
    // before the limit; the server back, the work goes on.
    void countHeldByASilentServer_data()
    {
        QTest::addColumn<QString>("action");
        for (const char* a : {"Novo", "title click"}) QTest::newRow(a) << QString::fromLatin1(a);
    }
    void countHeldByASilentServer()
    {
        QFETCH(QString, action);
        ProgramRun& r = start("25", 300);
        TF_Principal& w = r.w();
        db::Dataset& carros = r.dm().IB_CARROS;
        QTRY_COMPARE(carros.countState(), db::Dataset::Count::Exact);
        w.DBGrid1TitleClick("NOME"); // a new selection: counted after the window answered
        QVERIFY(carros.countState() != db::Dataset::Count::Exact);
        server->pause();
        QTest::qWait(300); // the count has started, and waits for the server
        QVERIFY(carros.countState() != db::Dataset::Count::Exact);
        ScriptedPrompter script;
        script.thenWaiting(true).then(Prompt::Error);
        if (action == u"Novo") w.BitBtn1->click();
        else emit w.DBGrid1->titleClick(w.DBGrid1->columnOf("NOME"), "NOME"); // as the clerk's click comes
        QCOMPARE(script.pending(), 0);
        stoppedAsLost(script, r);
        if (QTest::currentTestFailed()) return;

        server->resume();
        saveNew("DEPOIS DA CONTAGEM");
        QCOMPARE(script.shown.size(), 2);
    }

    // A save sent while the server does not answer: cancelled by the limit, the record is not
    // stored, and the typed values are kept; once the server is back Novo brings them back and
    // Salvar stores the record once.
    void saveWhileTheServerDoesNotAnswer()
    {
        ProgramRun& r = start("4");
        ScriptedPrompter script;
        TF_Principal& w = r.w();
        w.BitBtn1->click();
        r.dm().IB_CARROSNOME->setAsString("UMA VEZ SO");
        server->pause();
        script.then(Prompt::Message); // the notice, unscripted, is waited through
        w.BitBtn5->click();
        // The save's call, then the new connection that would check it: each waited for in the notice.
        QCOMPARE(script.shown.size(), 3);
        QCOMPARE(script.shown[0].kind, Prompt::Waiting);
        QCOMPARE(script.shown[1].kind, Prompt::Waiting);
        QCOMPARE(script.shown[2].text, QString("Ocorreu um erro na gravação dos dados"));
        QVERIFY2(script.shown[2].detail.startsWith(kLost), qPrintable(script.shown[2].detail));

        server->resume();
        QCOMPARE(readOrFailure(database, "select count(*) from CARROS where NOME = 'UMA VEZ SO'"), QString("0"));
        QCOMPARE(readOrFailure(database, "select count(*) from CARROS"), QString("5"));
        // Nothing was stored and the server could not be asked meanwhile: the values are kept, and
        // the next Novo, the server back, puts them into the form; Salvar stores them once.
        QVERIFY2(script.shown[2].detail.contains(QStringLiteral("clique em Novo")), qPrintable(script.shown[2].detail));
        script.then(Prompt::Message);
        w.BitBtn1->click();
        QCOMPARE(script.shown.size(), 4);
        QVERIFY2(script.shown[3].detail.contains(QStringLiteral("voltaram ao formulário")), qPrintable(script.shown[3].detail));
        QCOMPARE(r.dm().IB_CARROS.state(), db::State::Insert);
        QCOMPARE(r.dm().IB_CARROSNOME->asString(), QString("UMA VEZ SO"));
        w.BitBtn5->click();
        QCOMPARE(script.shown.size(), 4);
        QCOMPARE(readOrFailure(database, "select count(*) from CARROS where NOME = 'UMA VEZ SO'"), QString("1"));
        QCOMPARE(readOrFailure(database, "select count(*) from CARROS"), QString("6"));
    }

    // The real notice: on the screen, painted, naming the server; its button ends the wait. No
    // timer of the windows fires while it shows (a timer's reading on would reach the waiting
    // connection), and the grid is painted again after.
    void realNoticeStopsTheWait()
    {
        ProgramRun& r = start("3600");
        QStringList seen;
        int mainPaints = -1, ticks = 0, ticksWhileShown = -1;
        QTimer outside; // a timer of the program's windows, as the grid's reading on has
        QObject::connect(&outside, &QTimer::timeout, [&] { ++ticks; });
        outside.start(20);
        struct PaintCounter : QObject {
            int* count;
            explicit PaintCounter(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::Paint) ++*count;
                return false;
            }
        };
        PaintCounter counter(&mainPaints);
        // The notice holds back every timer but its own: the look is posted from a thread.
        std::atomic<bool> posted{false};
        auto look = [&] {
            posted = false; // one look at a time: none piles up while the window waits plainly
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            seen << box->text();
            if (box->text().startsWith("Aguardando")) {
                QVERIFY(!box->grab().isNull());
                if (mainPaints < 0) { // first sight: count the main window's paints for a while
                    mainPaints = 0;
                    QWidget* grid = r.w().DBGrid1->viewport();
                    grid->installEventFilter(&counter);
                    grid->update();
                    ticks = 0;
                    return;
                }
                ticksWhileShown = ticks;
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == "&Parar de esperar") b->click();
            } else {
                box->done(0);
            }
        };
        std::atomic<bool> looking{true};
        std::thread poster([&] {
            while (looking) {
                if (!posted.exchange(true)) QMetaObject::invokeMethod(qApp, look, Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
        server->pause();
        r.w().BitBtn1->click();
        QVERIFY2(seen.size() >= 2, qPrintable(seen.join(" | ")));
        QVERIFY2(namesTheServer(seen.first()), qPrintable(seen.first()));
        QVERIFY2(seen.last().startsWith(kLost), qPrintable(seen.last()));
        QCOMPARE(ticksWhileShown, 0);
        QTRY_VERIFY(mainPaints > 0); // painted again once it closed
        QVERIFY(r.dm().IBDatabase1.lost());
        server->resume();
        const qsizetype boxes = seen.size();
        saveNew("DEPOIS DA CAIXA");
        QCOMPARE(seen.size(), boxes);
        looking = false;
        poster.join();
        QCoreApplication::processEvents(); // the looks still posted
    }

    // While the notice shows, a second call on the same connection (what a timer or a paint
    // could make) waits its turn: no deadlock, it fails as the first did, and the grid shows the
    // register again once the server is back.
    void secondCallWhileTheNoticeShows()
    {
        ProgramRun& r = start("4");
        ScriptedPrompter script;
        bool secondLost = false;
        script.thenWaiting(false, [&](QDialog*) {
            try {
                r.dm().IB_SERVICOS.close();
                r.dm().IB_SERVICOS.open();
            } catch (const db::Error& e) {
                secondLost = e.connectionLost();
            }
        });
        script.then(Prompt::Error);
        server->pause();
        r.w().BitBtn1->click();
        QVERIFY(secondLost);
        QCOMPARE(script.shown.size(), 2);
        QVERIFY2(script.shown[1].text.startsWith(kLost), qPrintable(script.shown[1].text));

        server->resume();
        saveNew("DEPOIS DA SEGUNDA");
        r.dm().IB_CARROS.fetchAll();
        QCOMPARE(r.dm().IB_CARROS.recordCount(), 6);
        QCOMPARE(shownColumn(r.w().DBGrid1, r.w().DBGrid1->columnOf("NOME")).size() > 0, true);
    }
};

QX_TEST_MAIN(TestServerNotice)
#include "test_server_notice.moc"
