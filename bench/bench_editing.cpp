// qx-bench-editing DATABASE SMALL_DATABASE: Salvar of a new vehicle and of an alteration,
// Cancelar and Excluir on the Veículos tab with every vehicle shown, each timed in the real
// main window from the handler's start to its end, where it leaves the focus, beside the same
// over the small database; the bytes the process read and wrote for each (through a server,
// what came over the wire); and the longest stall of the event loop afterwards. Each database
// is copied first: the saves do not change it. With QX_BENCH_SERVER set to a server's prefix
// ("127.0.0.1/3050:"), the program reaches the copies through that server.
#include "BenchSupport.h"
#include "app/QX.h"
#include "app/U_Principal.h"
#include "toolkit/Prompter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

// Answers "Deseja Apagar este Cliente?" with Sim; any other box is a failure of the run.
class Answering : public ui::Prompter {
public:
    ui::Answer ask(QWidget*, const ui::Prompt& p) override
    {
        if (p.kind == ui::Prompt::Confirm) return {1, {}};
        std::fprintf(stderr, "unexpected box: %s %s\n", qPrintable(p.text), qPrintable(p.detail));
        return {};
    }
};

struct Case {
    const char* name;
    double seconds = 1e9, cpu = 1e9, stallMs = 0, stallCpuMs = 0;
    double bytesIn = 1e18, bytesOut = 1e18;
    bool ok = true;
};

// Bytes received and sent so far: through a server, on the process's connections to it (the
// kernel's own counters, as `ss` gives them); on the embedded engine, what the process read and
// wrote (/proc/self/io), the database file included.
std::pair<double, double> ioBytes()
{
    const QByteArray server = qgetenv("QX_BENCH_SERVER");
    double in = 0, out = 0;
    if (!server.isEmpty()) {
        const QByteArray port = server.mid(server.indexOf('/') + 1).chopped(1);
        QProcess ss;
        ss.start(QStringLiteral("ss"), {"-tinH", "state", "established", "( dport = :" + QString::fromLatin1(port) + " )"});
        ss.waitForFinished(5000);
        for (const QByteArray& word : ss.readAllStandardOutput().simplified().split(' ')) {
            if (word.startsWith("bytes_received:")) in += word.mid(15).toDouble();
            if (word.startsWith("bytes_sent:")) out += word.mid(11).toDouble();
        }
        return {in, out};
    }
    QFile f(QStringLiteral("/proc/self/io"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("rchar:")) in = line.mid(6).trimmed().toDouble();
            if (line.startsWith("wchar:")) out = line.mid(6).trimmed().toDouble();
        }
    return {in, out};
}

struct Start {
    double seconds = 0, bytesIn = 0, bytesOut = 0, rssMiB = 0;
    int rows = 0;
    QString compressed;
};

// Whether the engine compresses the program's own connection, as the server reports it.
QString wireCompressed(TDM& dm)
{
    try {
        db::Statement st;
        st.prepare(&dm.IBTransaction1, QStringLiteral("select rdb$get_context('SYSTEM', 'WIRE_COMPRESSED') from rdb$database"));
        std::vector<unsigned char> out(st.output().length, 0);
        st.execute(&dm.IBTransaction1, {}, out.data());
        const QString v = db::decode(st.output().columns.at(0), out.data()).asText();
        return v.isEmpty() ? QStringLiteral("(embedded)") : v;
    } catch (const db::Error& e) {
        return QStringLiteral("unknown (%1)").arg(e.text().left(60));
    }
}
Start g_start[2];
int g_run = 0;

std::vector<Case> measure(const QString& source)
{
    QTemporaryDir dir(QFileInfo(source).absolutePath() + QStringLiteral("/editing-XXXXXX"));
    const QString path = dir.path() + QStringLiteral("/BD.GDB");
    if (!QFile::copy(source, path)) throw db::Error(QStringLiteral("could not copy %1").arg(source));
    bench::writeConfig(dir.path(), path, "PROTOCOLO_AUTOMATICO=T\r\nUM_NOVO_APOS_SALVAR=T\r\n");
    const QByteArray server = qgetenv("QX_BENCH_SERVER");
    if (!server.isEmpty()) { // the same file, through the server
        QFile ini(dir.path() + QStringLiteral("/corvantaCFG.ini"));
        ini.open(QIODevice::ReadOnly);
        QByteArray text = ini.readAll();
        ini.close();
        text.replace("CAMINHO=", "CAMINHO=" + server);
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write(text);
    }
    Answering answers;
    ui::setPrompter(&answers);
    std::vector<Case> cases = {{"Salvar of a new vehicle"}, {"Salvar of an alteration"}, {"Cancelar of an alteration"},
                               {"Excluir"}, {"Cancelar of a new vehicle (to the last row)"}};
    {
        const auto io0 = ioBytes();
        QElapsedTimer started;
        started.start();
        Program program(dir.path());
        TF_Principal& w = *program.F_Principal;
        TDM& dm = *program.DM;
        db::Dataset& carros = dm.IB_CARROS;
        w.show();
        QCoreApplication::processEvents();
        Start& st = g_start[g_run++ % 2];
        st.seconds = bench::seconds(started);
        st.bytesIn = ioBytes().first - io0.first;
        st.bytesOut = ioBytes().second - io0.second;
        st.rssMiB = bench::statusMiB("VmRSS:");
        st.rows = carros.recordCount();
        st.compressed = wireCompressed(dm);
        bench::LoopWatch loop;
        // The clerk looks at the list before each action: what is painted is read, and the
        // server's count of the last opening has come.
        auto readWhole = [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QElapsedTimer waited;
            waited.start();
            while (carros.isOpen() && carros.countState() != db::Dataset::Count::Exact && waited.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        };
        auto timed = [&](Case& c, const std::function<void()>& handler, const std::function<bool()>& check) {
            readWhole();
            QElapsedTimer t;
            t.start();
            const double cpu0 = bench::cpuSeconds();
            const auto io = ioBytes();
            handler();
            const double s = bench::seconds(t), cpu = bench::cpuSeconds() - cpu0;
            QCoreApplication::processEvents(); // painted: the rows it shows are read too
            c.bytesIn = std::min(c.bytesIn, ioBytes().first - io.first);
            c.bytesOut = std::min(c.bytesOut, ioBytes().second - io.second);
            c.seconds = std::min(c.seconds, s);
            c.cpu = std::min(c.cpu, cpu);
            if (!check()) c.ok = false;
            // The window painted after the handler: what follows is the rows coming in.
            QCoreApplication::processEvents();
            loop.start();
            readWhole();
            loop.stop();
            c.stallMs = std::max(c.stallMs, loop.longestMs());
            c.stallCpuMs = std::max(c.stallCpuMs, loop.longestCpuMs());
        };
        auto alter = [&](int row) {
            readWhole();
            carros.setCurrentRow(row);
            w.BitBtn2Click();
            dm.IB_CARROSNOME->setAsString(QStringLiteral("ALTERADO NO BANCO DE TESTE"));
        };
        readWhole();
        for (int round = 0; round < 3; ++round) {
            // Novo, a name, then Salvar: the option starts the next new vehicle at once.
            w.BitBtn1Click();
            dm.IB_CARROSNOME->setAsString(QStringLiteral("NOVO NO BANCO DE TESTE"));
            timed(cases[0], [&] { w.BitBtn5Click(); },
                  [&] { return carros.state() == db::State::Insert && QApplication::focusWidget() == w.DBEdit9; });
            timed(cases[4], [&] { w.BitBtn6Click(); },
                  [&] { return carros.currentRow() == carros.recordCount() - 1; });
            alter(500);
            timed(cases[1], [&] { w.BitBtn5Click(); }, [&] { return carros.currentRow() == 500; });
            alter(500);
            timed(cases[2], [&] { w.BitBtn6Click(); }, [&] { return carros.currentRow() == 500; });
            carros.setCurrentRow(600);
            timed(cases[3], [&] { w.BitBtn3Click(); }, [&] { return carros.currentRow() == 600; });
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
    if (app.arguments().size() != 3) {
        std::fprintf(stderr, "usage: qx-bench-editing DATABASE SMALL_DATABASE\n");
        return 2;
    }
    try {
        const std::vector<Case> big = measure(app.arguments().at(1));
        const std::vector<Case> small = measure(app.arguments().at(2));
        std::printf("the Veículos tab's buttons with every vehicle shown, from the handler's start to its end\n");
        std::printf("best of 3; beside the same over the small database (goal: ratio <= 2)\n");
        std::printf("  %-44s %9s %9s %9s %9s %7s %7s %18s\n", "", "wall", "cpu", "small", "small cpu", "ratio",
                    "cpu", "stall (wall, cpu)");
        bool ok = true;
        for (size_t k = 0; k < big.size(); ++k) {
            const Case& c = big[k];
            const bool goal = k < 4;
            std::printf("  %-44s %8.3fs %8.3fs %8.3fs %8.3fs %7.2f %7.2f %6.1f %5.1f ms%s\n", c.name, c.seconds, c.cpu,
                        small[k].seconds, small[k].cpu, c.seconds / small[k].seconds, c.cpu / small[k].cpu, c.stallMs,
                        c.stallCpuMs, goal ? "" : "  (no goal: the last row needs every row)");
            if (!c.ok || !small[k].ok) {
                std::fprintf(stderr, "%s: the handler did not end where it should\n", c.name);
                ok = false;
            }
        }
        std::printf("(stall: the longest the event loop went without a turn while the list read again came in)\n");
        std::printf("bytes received / sent per action, least of 3 (through a server: its connections; embedded: the process's reads and writes)\n");
        for (size_t k = 0; k < big.size(); ++k)
            std::printf("  %-44s %12.0f / %9.0f   small: %10.0f / %9.0f\n", big[k].name, big[k].bytesIn, big[k].bytesOut,
                        small[k].bytesIn, small[k].bytesOut);
        for (int r = 0; r < 2; ++r)
            std::printf("start to the window with the exact counter, %d vehicles: %.3f s, %.0f bytes read, %.0f written, "
                        "%.0f MiB resident, wire compression %s\n",
                        g_start[r].rows, g_start[r].seconds, g_start[r].bytesIn, g_start[r].bytesOut, g_start[r].rssMiB,
                        qPrintable(g_start[r].compressed));
        std::printf("peak resident memory of the whole run: %.0f MiB\n", bench::statusMiB("VmHWM:"));
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx-bench-editing: %s\n", e.what());
        return 1;
    }
}
