// qx-bench-search DATABASE [SMALL_DATABASE]: the vehicle search, the star search and a title
// click that reverses every row, each timed in the real main window from the handler's start
// to its first rows on screen, and to the record counter giving the size of the result while
// the rest is read in the background, beside a bare client fetch of the same statement in the
// same run; the first rows beside the same over the small database.
#include "app/QX.h"
#include "BenchSupport.h"
#include "app/U_Principal.h"
#include "data/Schema.h"
#include "data/U_DM.h"
#include "toolkit/Prompter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace Firebird;

namespace {

// Answers the search's text-input dialog with the term of the run.
class Answering : public ui::Prompter {
public:
    QString term;
    ui::Answer ask(QWidget*, const ui::Prompt& p) override
    {
        if (p.kind != ui::Prompt::Input) std::fprintf(stderr, "unexpected box: %s\n", qPrintable(p.text));
        return {1, term};
    }
};

using bench::cpuSeconds;

struct Fetch {
    double seconds = 1e9, cpu = 1e9;
    long rows = 0;
};

// The engine's own loop over the statement the handler built, with its parameter values.
Fetch bareFetch(const QString& path, const QString& sql, const QStringList& values)
{
    Fetch f;
    schema::Session session(path);
    db::Transaction& tr = session.transaction;
    QElapsedTimer t;
    t.start();
    const double cpu0 = cpuSeconds();
    db::Statement st;
    st.prepare(&tr, sql);
    const auto& names = st.parsed().names;
    const std::vector<unsigned char> in = st.inputMessage([&](const QString& name) {
        const auto at = std::find(names.begin(), names.end(), name) - names.begin();
        return db::Value::ofText(values.value(int(at)));
    });
    db::Cursor rs = st.openCursor(&tr, in);
    std::vector<unsigned char> buf(st.output().length);
    while (rs.fetch(buf.data())) ++f.rows;
    rs.close();
    f.seconds = double(t.nsecsElapsed()) / 1e9;
    f.cpu = cpuSeconds() - cpu0;
    st.release();
    tr.commit();
    session.database.close();
    return f;
}

long readCount(const QString& path, const QString& sql)
{
    schema::Session session(path);
    db::Statement st;
    st.prepare(&session.transaction, sql);
    std::vector<unsigned char> row(st.output().length);
    st.execute(&session.transaction, {}, row.data());
    const long n = long(db::decode(st.output().columns.at(0), row.data()).asInteger());
    st.release();
    session.transaction.commit();
    session.database.close();
    return n;
}

struct Case {
    const char* name;
    double shown = 1e9;                   // handler's start to its first rows painted
    double handler = 1e9, handlerCpu = 1e9; // handler's start to the counter
    double bare = 1e9, bareCpu = 1e9;
    double stallMs = 0, stallCpuMs = 0;
    long rows = 0, bareRows = 0;
};

// Tells when a widget is next painted.
class PaintClock : public QObject {
public:
    const QElapsedTimer* clock = nullptr;
    double at = -1;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && at < 0 && clock) at = bench::seconds(*clock);
        return false;
    }
};

// The term: of a few, the one whose share of the rows lies nearest to 1%.
QString onePercentTerm(const QString& path, long total, double* share)
{
    QString term;
    double best = 1e9;
    for (const char* c : {"A SILVA", "ANA SILVA", "SILVA S", "MARIA S", "O SANTOS", "LUCAS", "CARLOS"}) {
        const long n = readCount(path, QStringLiteral("select count(*) from CARROS where NOME like '%%1%'").arg(c));
        const double sh = double(n) / double(std::max(1L, total));
        if (std::abs(sh - 0.01) < std::abs(best - 0.01)) {
            best = sh;
            term = QString::fromLatin1(c);
        }
    }
    *share = best;
    return term;
}

// The three cases over one database, best of three rounds.
std::vector<Case> measure(const QString& path, const QString& term, bool bare)
{
    QTemporaryDir dir;
    bench::writeConfig(dir.path(), path);
    Answering answers;
    ui::setPrompter(&answers);
    Program program(dir.path());
    TF_Principal& w = *program.F_Principal;
    TDM& dm = *program.DM;
    w.show();
    bench::CounterClock counter(dm);
    counter.start();
    counter.wait(); // the start's own reading
    PaintClock painted;
    w.DBGrid1->viewport()->installEventFilter(&painted);
    bench::LoopWatch loop;

    auto timed = [&](Case& c, const std::function<void()>& handler) {
        counter.start();
        painted.clock = &counter.clock();
        painted.at = -1;
        handler();
        while (painted.at < 0 && counter.clock().elapsed() < 60000) QCoreApplication::processEvents();
        loop.start(); // the first rows on screen: what follows is the rest coming in
        if (!counter.wait()) std::fprintf(stderr, "%s: the counter was not written\n", c.name);
        loop.stop();
        c.shown = std::min(c.shown, painted.at);
        c.handler = std::min(c.handler, counter.at());
        c.handlerCpu = std::min(c.handlerCpu, counter.cpuAt());
        c.stallMs = std::max(c.stallMs, loop.longestMs());
        c.stallCpuMs = std::max(c.stallCpuMs, loop.longestCpuMs());
        c.rows = dm.IB_CARROS.recordCount();
    };
    auto searchFor = [&](const QString& t) {
        answers.term = t;
        w.ComboBox1->setCurrentText(QStringLiteral("NOME"));
        w.BitBtn4Click();
    };

    std::vector<Case> cases = {{"search on NOME"}, {"star search"}, {"title click reversing every row"}};
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < 3; ++k) {
            Case& c = cases[size_t(k)];
            if (k == 0) timed(c, [&] { searchFor(term.toLower()); });
            if (k == 1) timed(c, [&] { searchFor(QStringLiteral("*")); });
            if (k == 2) {
                // From a grid ordered ascending by protocol, read whole, a click on PROT reverses it.
                counter.start();
                searchFor(QStringLiteral("*"));
                counter.wait();
                w.Label32->setText(QStringLiteral("PROTOCOLO"));
                w.DBGrid1->Tag = 0;
                timed(c, [&] { w.DBGrid1TitleClick(QStringLiteral("PROTOCOLO")); });
                if (w.DBGrid1->Tag != 1) std::fprintf(stderr, "the click did not reverse the order\n");
            }
            if (!bare) continue;
            QStringList values;
            for (int i = 0; i < dm.IB_CARROS.paramCount(); ++i) values << dm.IB_CARROS.paramText(i);
            const QString sql = dm.IB_CARROS.selectText();
            dm.IB_CARROS.close(); // the bare fetch does not share the memory of the buffered rows
            const Fetch f = bareFetch(path, sql, values);
            c.bare = std::min(c.bare, f.seconds);
            c.bareCpu = std::min(c.bareCpu, f.cpu);
            c.bareRows = f.rows;
        }
    }
    ui::setPrompter(nullptr);
    return cases;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    if (app.arguments().size() < 2 || app.arguments().size() > 3) {
        std::fprintf(stderr, "usage: qx-bench-search DATABASE [SMALL_DATABASE]\n");
        return 2;
    }
    const QString path = app.arguments().at(1);
    const QString small = app.arguments().value(2);
    try {
        const long total = readCount(path, QStringLiteral("select count(*) from CARROS"));
        double share = 0;
        const QString term = onePercentTerm(path, total, &share);
        const std::vector<Case> cases = measure(path, term, true);
        const std::vector<Case> anchors = small.isEmpty() ? std::vector<Case>{} : measure(small, term, false);

        std::printf("vehicles %ld; search term \"%s\" matches %.2f%% of them\n", total, qPrintable(term.toLower()),
                    100.0 * share);
        std::printf("best of 3 rounds, from the handler's start\n");
        std::printf("first rows on screen, beside the same over the small database (goal: ratio <= 2)\n");
        bool ok = true;
        for (size_t k = 0; k < cases.size(); ++k) {
            const Case& c = cases[k];
            if (anchors.empty()) {
                std::printf("  %-32s %8.3fs\n", c.name, c.shown);
            } else {
                std::printf("  %-32s %8.3fs %8.3fs (%ld rows) %7.2f\n", c.name, c.shown, anchors[k].shown, anchors[k].rows,
                            c.shown / anchors[k].shown);
            }
        }
        std::printf("counter giving the size, beside a bare fetch of the same statement (goal: ratio <= 1.30)\n");
        std::printf("  %-32s %9s %9s %7s %9s %9s %7s %18s\n", "", "handler", "bare", "ratio", "cpu", "bare cpu", "ratio",
                    "stall (wall, cpu)");
        for (const Case& c : cases) {
            std::printf("  %-32s %8.3fs %8.3fs %7.2f %8.3fs %8.3fs %7.2f %6.1f %5.1f ms  (%ld rows)\n", c.name,
                        c.handler, c.bare, c.handler / c.bare, c.handlerCpu, c.bareCpu, c.handlerCpu / c.bareCpu,
                        c.stallMs, c.stallCpuMs, c.rows);
            if (c.rows != c.bareRows) {
                std::fprintf(stderr, "%s: %ld rows against %ld of the bare fetch\n", c.name, c.rows, c.bareRows);
                ok = false;
            }
        }
        std::printf("(stall: the longest the event loop went without a turn while the rest was read)\n");
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx-bench-search: %s\n", e.what());
        return 1;
    }
}
