// qx-bench DATABASE [SMALL_DATABASE]: how fast the vehicle grid's dataset fills, against the
// limits of the engine's own client loop and of isql-fb, on a database made by qx-mkdb; the
// program's start to a window that answers, beside the same start over the small database;
// the start to the exact record counter (the server counts the result), and the event loop's
// longest stall meanwhile.
#include "app/QX.h"
#include "BenchSupport.h"
#include "app/U_Principal.h"
#include "data/Schema.h"
#include "data/U_DM.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Firebird;

namespace {

// The query that (a), (b) and (c) all run, so the three read the same rows in the same order.
const char* kSelect = "select * from CARROS order by PROTOCOLO";

// One measured pass. seconds and cpu start at 1e9 so that best() takes any real run as smaller.
// rows, rowLength and bytesPerRow stay 0 where a measure does not fill them, as isql() does not.
struct Run {
    double seconds = 1e9, cpu = 1e9;
    long rows = 0;
    double bytesPerRow = 0;
    unsigned rowLength = 0;
};

// Connects and starts the transaction outside the timed span. Only IB_CARROS's open plus fetchAll
// is timed, the part the grid waits for when it is filled.
Run datasetOpen(const QString& path)
{
    Run r;
    TDM dm(path);
    dm.IBDatabase1.connect();
    dm.IBTransaction1.start();
    QElapsedTimer t;
    t.start();
    const double cpu0 = bench::cpuSeconds();
    dm.IB_CARROS.open();
    dm.IB_CARROS.fetchAll();
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    r.cpu = bench::cpuSeconds() - cpu0;
    r.rows = dm.IB_CARROS.recordCount();
    r.rowLength = dm.IB_CARROS.rowLength();
    // Buffer size over the row count. std::max keeps an empty table from dividing by zero: 0 rows
    // and 0 bytes give 0 rather than NaN.
    r.bytesPerRow = double(dm.IB_CARROS.bufferBytes()) / double(std::max(1L, r.rows));
    return r;
}

// The floor for (a): the engine's interface used directly, with each row fetched into one reused
// buffer the size of the output message and only counted. Prepare and cursor open are inside the
// timed span, as open() is in (a).
Run bareLoop(const QString& path)
{
    Run r;
    schema::Session session(path);
    db::Database& d = session.database;
    db::Transaction& tr = session.transaction;
    db::Status st;
    db::guarded([&] {
        QElapsedTimer t;
        t.start();
        const double cpu0 = bench::cpuSeconds();
        // A statement length of 0 means the text is read up to its terminating zero, and 3 is the
        // SQL dialect. Metadata is prefetched so that getOutputMetadata needs no further round
        // trip.
        IStatement* stmt = d.attachment()->prepare(&st, tr.handle(), 0, kSelect, 3, IStatement::PREPARE_PREFETCH_METADATA);
        IMessageMetadata* meta = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        IResultSet* rs = stmt->openCursor(&st, tr.handle(), nullptr, nullptr, meta, 0);
        while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) ++r.rows;
        rs->close(&st);
        r.seconds = double(t.nsecsElapsed()) / 1e9;
        r.cpu = bench::cpuSeconds() - cpu0;
        // Read after the timer has stopped, so it is not counted. It is the row message length
        // that bytesPerRow is compared against.
        r.rowLength = meta->getMessageLength(&st);
        meta->release();
        stmt->free(&st);
    });
    // The commit and close follow the guarded block, so neither is part of the timed figure.
    tr.commit();
    d.close();
    return r;
}

// Times isql-fb running the same query from a temporary script, from process start to exit, so
// launching and connecting are included. Only seconds is filled.
Run isql(const QString& path)
{
    Run r;
    QTemporaryFile script;
    script.open();
    // Output goes to the null device below, so the timing is not skewed by writing rows anywhere.
    script.write(QByteArray("SET HEADING OFF;\n") + kSelect + ";\n");
    script.flush();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("SYSDBA"),
                                         QStringLiteral("-p"), QStringLiteral("plumbagot"), QStringLiteral("-ch"),
                                         QStringLiteral("ISO8859_1"), QStringLiteral("-i"), script.fileName(), path});
    // A timeout of -1 waits for as long as the process runs.
    p.waitForFinished(-1);
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    // A failed run is reported but still returns its time, and best() may then keep it.
    if (p.exitCode() != 0) std::fprintf(stderr, "isql-fb: %s\n", p.readAllStandardError().constData());
    return r;
}

struct Gui {
    double answerSeconds = 0;  // start to a window that answers
    int firstRows = 0;         // rows in the grid then
    double counterSeconds = 0, counterCpu = 0; // start to the counter giving the size
    double longestStallMs = 0, longestStallCpuMs = 0; // of the event loop while the rest was read
    // scrollSeconds and steps stay 0 unless startAndScroll is asked to scroll.
    double scrollSeconds = 0;
    int steps = 0;
    int rows = 0;
};

// The program started over the database with the vehicle grid filled at start: until its
// window answers (an event posted at its showing has been handled), then until the counter
// gives the size while the event loop goes on; then its grid scrolled from the top to the
// bottom, painting at every step.
Gui startAndScroll(const QString& path, bool scroll)
{
    Gui g;
    QTemporaryDir dir;
    // The program reads its settings from this directory, and they point it at the given database.
    bench::writeConfig(dir.path(), path);
    QElapsedTimer t;
    // The timer starts before Program is constructed, so both figures include construction.
    t.start();
    const double cpu0 = bench::cpuSeconds();
    Program program(dir.path());
    bench::LoopWatch loop;
    bool answered = false;
    program.F_Principal->show();
    bench::CounterClock counter(*program.DM);
    counter.start();
    // A zero-delay timer fires only after the events already queued at showing have been handled.
    // Its time is therefore when the window can answer input.
    QTimer::singleShot(0, [&] {
        g.answerSeconds = bench::seconds(t);
        g.firstRows = program.F_Principal->DBGrid1->model()->rowCount();
        answered = true;
        loop.start();
    });
    while (!answered) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // A missing counter is reported, but the figures are still taken.
    if (!counter.wait()) std::fprintf(stderr, "the record counter was not written\n");
    loop.stop();
    g.counterSeconds = bench::seconds(t);
    g.counterCpu = bench::cpuSeconds() - cpu0;
    g.longestStallMs = loop.longestMs();
    g.longestStallCpuMs = loop.longestCpuMs();
    ui::DBGrid* grid = program.F_Principal->DBGrid1;
    g.rows = grid->model()->rowCount();
    if (!scroll) return g;
    QScrollBar* bar = grid->verticalScrollBar();
    g.steps = 2000;
    t.restart();
    for (int i = 0; i <= g.steps; ++i) {
        // The product is taken in qint64 because a maximum of 3,000,000 times step 2000 gives 6e9,
        // which overflows int. i runs from 0 to 2000 inclusive, so there are 2001 positions from
        // top to bottom.
        bar->setValue(int(qint64(bar->maximum()) * i / g.steps));
        // repaint() paints at once instead of queuing, so every step is drawn.
        grid->viewport()->repaint();
    }
    g.scrollSeconds = double(t.nsecsElapsed()) / 1e9;
    return g;
}

// Runs f the given number of times and keeps the fastest Run, so ties keep the earlier one. With
// times 0 it returns the 1e9 defaults.
template <class F>
Run best(int times, F f)
{
    Run b;
    for (int i = 0; i < times; ++i) {
        Run r = f();
        if (r.seconds < b.seconds) b = r;
    }
    return b;
}

} // namespace

int main(int argc, char** argv)
{
    // The platform must be chosen before QApplication is constructed. Without a display it runs
    // offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    // The argument list includes the program's own name, so one or two databases give a size of 2
    // or 3.
    if (app.arguments().size() < 2 || app.arguments().size() > 3) {
        std::fprintf(stderr, "usage: qx-bench DATABASE [SMALL_DATABASE]\n");
        return 2;
    }
    const QString path = app.arguments().at(1);
    // value() gives an empty string when no small database is passed, and the comparison below is
    // then skipped.
    const QString small = app.arguments().value(2);
    try {
        // A warm-up whose result is discarded.
        bareLoop(path); // brings the file into the cache for every run alike
        const Run a = best(3, [&] { return datasetOpen(path); });
        const Run b = best(3, [&] { return bareLoop(path); });
        const Run c = best(2, [&] { return isql(path); });
        std::printf("rows                                   %ld\n", a.rows);
        std::printf("(a) IB_CARROS open + fetch all         %.3f s  (%.3f s processor time)\n", a.seconds, a.cpu);
        std::printf("(b) bare fbclient fetch loop           %.3f s  (%.3f s processor time)\n", b.seconds, b.cpu);
        std::printf("(c) isql-fb to /dev/null               %.3f s\n", c.seconds);
        std::printf("(a)/(b)                                %.2f   (processor time %.2f; goal <= 1.30)\n",
                    a.seconds / b.seconds, a.cpu / b.cpu);
        std::printf("(a)/(c)                                %.2f   (goal < 1.00)\n", a.seconds / c.seconds);
        std::printf("engine row message                     %u bytes\n", b.rowLength);
        std::printf("buffered bytes per row                 %.1f (%.2f x the message; goal <= 1.50)\n", a.bytesPerRow,
                    a.bytesPerRow / b.rowLength);
        Gui g, s;
        // Only round 0 scrolls. When a later round answers faster, its figures replace g but round
        // 0's scroll figures are kept. For example, if round 0 answers in 1.2 s and round 1 in 1.0
        // s, g holds round 1's figures with round 0's scrollSeconds and steps.
        for (int round = 0; round < 3; ++round) {
            const Gui r = startAndScroll(path, round == 0);
            if (round == 0 || r.answerSeconds < g.answerSeconds) {
                const double scroll = g.scrollSeconds;
                const int steps = g.steps;
                g = r;
                if (round > 0) {
                    g.scrollSeconds = scroll;
                    g.steps = steps;
                }
            }
            // The small database is started once per round, without scrolling, and its fastest
            // answer is kept.
            if (!small.isEmpty()) {
                const Gui q = startAndScroll(small, false);
                if (round == 0 || q.answerSeconds < s.answerSeconds) s = q;
            }
        }
        std::printf("start to a window that answers            %.3f s  (%d rows in the grid, best of 3)\n",
                    g.answerSeconds, g.firstRows);
        if (!small.isEmpty()) {
            std::printf("  the same over %-7d vehicles              %.3f s  (anchor)\n", s.rows, s.answerSeconds);
            std::printf("  ratio                                    %.2f   (goal <= 2)\n", g.answerSeconds / s.answerSeconds);
        }
        std::printf("start to the counter of %d rows        %.3f s  (%.3f s processor time; counted by the "
                    "server)\n",
                    g.rows, g.counterSeconds, g.counterCpu);
        std::printf("  bare fbclient fetch loop (b)             %.3f s  (anchor; ratio %.2f, processor time %.2f; goal "
                    "<= 1.30)\n",
                    b.seconds, g.counterSeconds / b.seconds, g.counterCpu / b.cpu);
        std::printf("longest stall of the event loop meanwhile  %.1f ms wall, %.1f ms of its thread's processor time  "
                    "(goal: a few tens of ms)\n",
                    g.longestStallMs, g.longestStallCpuMs);
        std::printf("grid scrolled top to bottom            %.3f s in %d painted steps (%.2f ms a step)\n",
                    g.scrollSeconds, g.steps, 1000.0 * g.scrollSeconds / g.steps);
        // Checked after everything is printed: if (a) and (b) disagree on the rows, the run exits
        // with 1.
        if (a.rows != b.rows) {
            std::fprintf(stderr, "row counts differ: %ld against %ld\n", a.rows, b.rows);
            return 1;
        }
    } catch (const db::Error& e) {
        std::fprintf(stderr, "qx-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
