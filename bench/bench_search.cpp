// qx-bench-search DATABASE: the vehicle search, the star search and a title click that
// reverses every row, each timed in the real main window from the handler's start to the
// record counter written, beside a bare client fetch of the same statement in the same run.
#include "app/QX.h"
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

// The process's processor time, all threads (the embedded engine's too): steadier than the
// wall clock on a machine that is doing other work.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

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
    double handler = 1e9, bare = 1e9, handlerCpu = 1e9, bareCpu = 1e9;
    long rows = 0, bareRows = 0;
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    if (app.arguments().size() != 2) {
        std::fprintf(stderr, "usage: qx-bench-search DATABASE\n");
        return 2;
    }
    const QString path = app.arguments().at(1);
    try {
        // The term: of a few, the one whose share of the rows lies nearest to 1%.
        const long total = readCount(path, QStringLiteral("select count(*) from CARROS"));
        QString term;
        double best = 1e9;
        for (const char* c : {"A SILVA", "ANA SILVA", "SILVA S", "MARIA S", "O SANTOS", "LUCAS", "CARLOS"}) {
            const long n = readCount(path, QStringLiteral("select count(*) from CARROS where NOME like '%%1%'").arg(c));
            const double share = double(n) / double(std::max(1L, total));
            if (std::abs(share - 0.01) < std::abs(best - 0.01)) {
                best = share;
                term = QString::fromLatin1(c);
            }
        }

        QTemporaryDir dir;
        QFile ini(dir.path() + QStringLiteral("/corvantaCFG.ini"));
        ini.open(QIODevice::WriteOnly);
        ini.write("[REDE]\r\nCAMINHO=" + (QFileInfo(path).absolutePath() + u'/').toLatin1() +
                  "\r\nORIGEM_BACKUP=/o/\r\nDESTINO_BACKUP=/d/\r\n[OPCOES]\r\nINICIARABERTO=T\r\nCAMPOCOR=T\r\n"
                  "CAMPODATA=T\r\nCAMPOESCRITORIO=T\r\nCAMPOSERVICO=T\r\n");
        ini.close();
        Answering answers;
        ui::setPrompter(&answers);
        Program program(dir.path());
        TF_Principal& w = *program.F_Principal;
        TDM& dm = *program.DM;
        w.show();
        QCoreApplication::processEvents();

        // The counter is the handler's last visible work: the time is read when it is written.
        QElapsedTimer clock;
        double counterAt = 0, cpuAt = 0, cpuStart = 0;
        const auto write = dm.setRecordCounter;
        dm.setRecordCounter = [&](const QString& text) {
            write(text);
            counterAt = double(clock.nsecsElapsed()) / 1e9;
            cpuAt = cpuSeconds() - cpuStart;
        };
        auto timed = [&](const std::function<void()>& handler) {
            counterAt = -1;
            clock.start();
            cpuStart = cpuSeconds();
            handler();
            return counterAt;
        };
        auto searchFor = [&](const QString& t) {
            answers.term = t;
            w.ComboBox1->setCurrentText(QStringLiteral("NOME"));
            w.BitBtn4Click();
        };

        Case cases[] = {{"search on NOME"}, {"star search"}, {"title click reversing every row"}};
        for (int round = 0; round < 3; ++round) {
            for (int k = 0; k < 3; ++k) {
                Case& c = cases[k];
                double s = 0;
                if (k == 0) s = timed([&] { searchFor(term.toLower()); });
                if (k == 1) s = timed([&] { searchFor(QStringLiteral("*")); });
                if (k == 2) {
                    // From a grid ordered ascending by protocol, a click on PROT reverses it.
                    searchFor(QStringLiteral("*"));
                    w.Label32->setText(QStringLiteral("PROTOCOLO"));
                    w.DBGrid1->Tag = 0;
                    s = timed([&] { w.DBGrid1TitleClick(QStringLiteral("PROTOCOLO")); });
                    if (w.DBGrid1->Tag != 1) std::fprintf(stderr, "the click did not reverse the order\n");
                }
                if (s < 0) std::fprintf(stderr, "%s: the counter was not written\n", c.name);
                c.handler = std::min(c.handler, s);
                c.handlerCpu = std::min(c.handlerCpu, cpuAt);
                c.rows = dm.IB_CARROS.recordCount();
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

        std::printf("vehicles %ld; search term \"%s\" matches %.2f%% of them\n", total, qPrintable(term.toLower()),
                    100.0 * best);
        std::printf("best of 3 rounds; wall clock, then processor time of all the process's threads\n");
        std::printf("%-32s %9s %9s %7s %9s %9s %7s %8s\n", "", "handler", "bare", "ratio", "cpu", "bare cpu", "ratio",
                    "goal");
        bool ok = true;
        for (const Case& c : cases) {
            std::printf("%-32s %8.3fs %8.3fs %7.2f %8.3fs %8.3fs %7.2f %8s  (%ld rows)\n", c.name, c.handler, c.bare,
                        c.handler / c.bare, c.handlerCpu, c.bareCpu, c.handlerCpu / c.bareCpu, "<= 1.30", c.rows);
            if (c.rows != c.bareRows) {
                std::fprintf(stderr, "%s: %ld rows against %ld of the bare fetch\n", c.name, c.rows, c.bareRows);
                ok = false;
            }
        }
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx-bench-search: %s\n", e.what());
        return 1;
    }
}
