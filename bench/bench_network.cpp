// qx-bench-network [--cap SECONDS] DATABASE SMALL_DATABASE: the real main window against a
// Firebird server of the benchmark's own, through the relay that adds a network's latency and
// rate and counts what crosses it. For each action of a clerk, the wall time until the window
// answers again, and the bytes each way and the round trips the action caused (its reading in
// the background included), over 1,000,000 and 10,000 vehicles, on a LAN and a branch office's
// link, and the same times on the embedded engine; beside a bare client's fetch through the same
// relay, the 10,000-vehicle figures, and the goals. An action longer than the cap is let through at loopback speed once the cap has
// passed, and prints as "> cap". Each database is copied first: the saves do not change it.
#include "BenchSupport.h"
#include "Relay.h"
#include "app/QX.h"
#include "app/U_Principal.h"
#include "data/Schema.h"
#include "tests/TestServer.h"
#include "toolkit/DBGrid.h"
#include "toolkit/Prompter.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Answers Excluir's confirmation with Sim and the search's question with the term of the moment.
class Answering : public ui::Prompter {
public:
    QString term;
    ui::Answer ask(QWidget*, const ui::Prompt& p) override
    {
        if (p.kind == ui::Prompt::Confirm) return {1, {}};
        if (p.kind == ui::Prompt::Input) return {1, term};
        if (p.kind == ui::Prompt::Waiting) return {}; // the server's notice, waited through as a clerk would
        std::fprintf(stderr, "unexpected box: %s %s\n", qPrintable(p.text), qPrintable(p.detail));
        return {};
    }
};

struct Profile {
    const char* name;
    const char* label;
    bench::LinkProfile link;
    bool embedded = false; // the engine in the program's process: no server, nothing to count
};
const Profile kProfiles[] = {
    {"LAN", "100 Mbit/s, 0.2 ms round trip", {0.2, 100e6 / 8}},
    {"branch", "20 Mbit/s, 50 ms round trip", {50, 20e6 / 8}},
    {"embedded", "the engine in the program's process, no network", {}, true},
};
constexpr size_t kProfileCount = sizeof kProfiles / sizeof kProfiles[0];

enum Action {
    BareFirst,
    BareWhole,
    Start,
    Counter,
    SalvarNew,
    CancelarNew,
    Alterar,
    SalvarAlteration,
    CancelarAlteration,
    Excluir,
    Search,
    TitleClick,
    CtrlEnd,
    kActions
};
const char* const kNames[kActions] = {
    "bare client: attach, first 40 rows",
    "bare client: every vehicle",
    "start to a window that answers",
    "start to the exact counter",
    "Salvar of a new vehicle",
    "Cancelar of a new vehicle",
    "Alterar",
    "Salvar of an alteration",
    "Cancelar of an alteration",
    "Excluir",
    "search with few matches",
    "title click (every vehicle)",
    "Ctrl+End after an opening",
};
// The actions whose bytes must not grow with the register (the start has its own goal).
bool boundedBytes(int a) { return a >= SalvarNew && a <= TitleClick; }

struct Figure {
    double seconds = -1;
    bool capped = false;
    bool ok = true; // the action ended where it should
    bench::RelayCounters traffic;
};

struct Run {
    std::array<Figure, kActions> f;
    long vehicles = 0;
    double hwmMB = -1, rssMB = -1, rssBeforeMB = -1;
};

// VmHWM and VmRSS of this process, in MB.
std::pair<double, double> memoryMB() { return {bench::statusMiB("VmHWM:"), bench::statusMiB("VmRSS:")}; }

long countVehicles(const QString& name)
{
    schema::Session session(name);
    db::Statement st;
    st.prepare(&session.transaction, QStringLiteral("select count(*) from CARROS"));
    std::vector<unsigned char> row(st.output().length);
    st.execute(&session.transaction, {}, row.data());
    const long n = long(db::decode(st.output().columns.at(0), row.data()).asInteger());
    st.release();
    session.transaction.commit();
    session.database.close();
    return n;
}

// A client that does only what it must: attach, read the first `rows` vehicles in protocol order
// (every one when 0), detach. What the network costs without the program.
long bareFetch(const QString& name, int rows)
{
    schema::Session session(name);
    db::Statement st;
    st.prepare(&session.transaction, rows > 0 ? QStringLiteral("select first %1 * from CARROS order by PROTOCOLO").arg(rows)
                                              : QStringLiteral("select * from CARROS order by PROTOCOLO"));
    db::Cursor rs = st.openCursor(&session.transaction, {});
    std::vector<unsigned char> buf(st.output().length);
    long n = 0;
    while (rs.fetch(buf.data())) ++n;
    rs.close();
    st.release();
    session.transaction.commit();
    session.database.close();
    return n;
}

// Runs the event loop until an event posted now has been handled: the window answers.
void answered()
{
    bool done = false;
    QTimer::singleShot(0, [&] { done = true; });
    QElapsedTimer waited;
    waited.start();
    while (!done && waited.elapsed() < 600000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The configuration of a workstation whose database is on a server.
void writeServerConfig(const QString& folder, const QString& caminho)
{
    QFile ini(folder + QStringLiteral("/corvantaCFG.ini"));
    if (!ini.open(QIODevice::WriteOnly)) throw db::Error(QStringLiteral("cannot write %1").arg(ini.fileName()));
    ini.write("[REDE]\r\nCAMINHO=" + caminho.toLatin1() +
              "\r\nORIGEM_BACKUP=/o/\r\nDESTINO_BACKUP=/d/\r\n[OPCOES]\r\nINICIARABERTO=T\r\nCAMPOCOR=T\r\n"
              "CAMPODATA=T\r\nCAMPOESCRITORIO=T\r\nCAMPOSERVICO=T\r\nPROTOCOLO_AUTOMATICO=T\r\nUM_NOVO_APOS_SALVAR=T\r\n");
}

class Session {
public:
    Session(int serverPort, const QString& dbPath, const Profile& profile, double cap)
        : m_relay(serverPort, profile.link), m_cap(cap), m_path(dbPath)
    {
        if (!m_relay.listening()) throw db::Error(QStringLiteral("relay: %1").arg(m_relay.error()));
        if (profile.embedded) m_cap = 1e9; // nothing to let through faster: the figure as it is
        if (!profile.embedded) {
            m_through = QStringLiteral("127.0.0.1/%1:").arg(m_relay.port());
            m_direct = QStringLiteral("127.0.0.1/%1:").arg(serverPort);
        }
    }

    Run run()
    {
        Run r;
        r.vehicles = countVehicles(m_direct + m_path);
        r.rssBeforeMB = memoryMB().second;
        measure(r.f[BareFirst], [&] { bareFetch(m_through + m_path, 40); });
        measure(r.f[BareWhole], [&] { bareFetch(m_through + m_path, 0); });
        start(r);
        const auto [hwm, rss] = memoryMB();
        r.hwmMB = hwm;
        r.rssMB = rss;
        editing(r);
        m_program.reset();
        ui::setPrompter(nullptr);
        return r;
    }

private:
    // Whatever the last action left queued runs at loopback speed: what the clerk would wait
    // for between two actions is not part of either (the grid reads no rows in the background;
    // the server's count of an opening comes after the window answered, counted with its action).
    void settle()
    {
        m_relay.liftNow();
        QCoreApplication::processEvents();
        // The server's count of the last opening comes after the window answered: a clerk's next
        // action comes seconds later, when it has come.
        if (!m_program) return;
        const db::Dataset& carros = m_program->DM->IB_CARROS;
        QElapsedTimer waited;
        waited.start();
        while (carros.isOpen() && carros.countState() != db::Dataset::Count::Exact && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    void limited()
    {
        m_relay.limit();
        m_relay.resetCounters();
        m_relay.liftAfter(m_cap);
    }

    void close(Figure& f, double seconds)
    {
        f.seconds = seconds;
        f.capped = seconds > m_cap;
    }

    void measure(Figure& f, const std::function<void()>& act)
    {
        limited();
        QElapsedTimer t;
        t.start();
        act();
        close(f, bench::seconds(t));
        f.traffic = m_relay.counters();
        m_relay.liftNow();
    }

    // The program's start, to its window answering and to the counter giving the size; the
    // traffic of each as it stood then.
    void start(Run& r)
    {
        QTemporaryDir dir;
        writeServerConfig(dir.path(), m_through + QFileInfo(m_path).absolutePath() + u'/');
        ui::setPrompter(&m_answers);
        limited();
        QElapsedTimer t;
        t.start();
        m_program = std::make_unique<Program>(dir.path());
        TF_Principal& w = *m_program->F_Principal;
        w.show();
        bench::CounterClock counter(*m_program->DM);
        const double shown = bench::seconds(t);
        counter.start();
        answered();
        close(r.f[Start], bench::seconds(t));
        r.f[Start].traffic = m_relay.counters();
        r.f[Start].ok = w.DBGrid1->model()->rowCount() > 0;
        r.f[Counter].ok = counter.wait();
        close(r.f[Counter], shown + counter.at());
        r.f[Counter].traffic = m_relay.counters();
        settle();
    }

    // Each button as the clerk presses it, with the list read whole before; the traffic counted
    // until the reading the action started has ended.
    void timed(Figure& f, const std::function<void()>& prepare, const std::function<void()>& handler,
               const std::function<bool()>& check, bool settleFirst = true)
    {
        settle();
        prepare();
        if (settleFirst) settle();
        limited();
        QElapsedTimer t;
        t.start();
        handler();
        answered();
        close(f, bench::seconds(t));
        f.ok = check();
        settle();
        f.traffic = m_relay.counters();
    }

    void editing(Run& r)
    {
        TF_Principal& w = *m_program->F_Principal;
        TDM& dm = *m_program->DM;
        db::Dataset& carros = dm.IB_CARROS;
        const auto name = [&](const char* text) { dm.IB_CARROSNOME->setAsString(QString::fromLatin1(text)); };
        const auto nothing = [] {};
        timed(r.f[SalvarNew], [&] { w.BitBtn1Click(); name("NOVO NO BANCO DE TESTE"); }, [&] { w.BitBtn5Click(); },
              [&] { return carros.state() == db::State::Insert; }); // the option starts the next new one
        timed(r.f[CancelarNew], nothing, [&] { w.BitBtn6Click(); }, [&] { return !carros.editing(); });
        timed(r.f[Alterar], [&] { carros.setCurrentRow(500); }, [&] { w.BitBtn2Click(); },
              [&] { return carros.state() == db::State::Edit; });
        timed(r.f[SalvarAlteration], [&] { name("ALTERADO NO BANCO DE TESTE"); }, [&] { w.BitBtn5Click(); },
              [&] { return !carros.editing() && carros.currentRow() == 500; });
        timed(r.f[CancelarAlteration],
              [&] {
                  carros.setCurrentRow(500);
                  w.BitBtn2Click();
                  name("CANCELADO NO BANCO DE TESTE");
              },
              [&] { w.BitBtn6Click(); }, [&] { return !carros.editing() && carros.currentRow() == 500; });
        const long before = countVehicles(m_direct + m_path);
        timed(r.f[Excluir], [&] { carros.setCurrentRow(600); }, [&] { w.BitBtn3Click(); },
              [&] { return countVehicles(m_direct + m_path) == before - 1; });
        auto search = [&](const char* term) {
            m_answers.term = QString::fromLatin1(term);
            w.ComboBox1->setCurrentText(QStringLiteral("NOME"));
            w.BitBtn4Click();
        };
        // The vehicles saved by this benchmark: a handful among the register.
        timed(r.f[Search], nothing, [&] { search("NOVO NO BANCO"); },
              [&] { return carros.recordCount() >= 1 && carros.recordCount() < 100; });
        timed(r.f[TitleClick],
              [&] {
                  search("*");
                  settle();
                  // From a grid ordered ascending by protocol, a click on PROT reverses it.
                  w.Label32->setText(QStringLiteral("PROTOCOLO"));
                  w.DBGrid1->Tag = 0;
              },
              [&] { w.DBGrid1TitleClick(QStringLiteral("PROTOCOLO")); }, [&] { return w.DBGrid1->Tag == 1; });
        const long total = countVehicles(m_direct + m_path);
        // Right after an opening, before the rest has been read in the background.
        timed(
            r.f[CtrlEnd], [&] { search("*"); },
            [&] {
                w.DBGrid1->setFocus();
                QTest::keyClick(w.DBGrid1, Qt::Key_End, Qt::ControlModifier);
            },
            [&] { return carros.currentRow() == total - 1; }, false);
    }

    bench::Relay m_relay;
    double m_cap;
    QString m_path, m_through, m_direct;
    Answering m_answers;
    std::unique_ptr<Program> m_program;
};

QString megabytes(std::uint64_t bytes)
{
    if (bytes < 1000) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1000000) return QStringLiteral("%1 kB").arg(double(bytes) / 1e3, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 2);
}

QString time(const Figure& f, double cap)
{
    if (f.seconds < 0) return QStringLiteral("-");
    if (f.capped) return QStringLiteral("> %1 s").arg(cap, 0, 'f', 0);
    return QStringLiteral("%1 s").arg(f.seconds, 0, 'f', 3);
}

constexpr double kNoise = 0.020;

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

// One profile's table: every action over the big database beside the small one, with its goals.
bool print(const Profile& p, const Run& big, const Run& small, double cap)
{
    if (p.embedded)
        std::printf("\n%s: %s (no bytes to count, no cap)\n", p.name, p.label);
    else
        std::printf("\n%s: %s; an action is let through at loopback speed after %.0f s\n", p.name, p.label, cap);
    std::printf("  %-34s | %-38s | %-38s |\n", "", qPrintable(QStringLiteral("%1 vehicles").arg(big.vehicles)),
                qPrintable(QStringLiteral("%1 vehicles (anchor)").arg(small.vehicles)));
    std::printf("  %-34s | %9s %10s %10s %5s | %9s %10s %10s %5s | %6s  %s\n", "action", "wall", "to server", "to client",
                "trips", "wall", "to server", "to client", "trips", "ratio", "goals");
    bool ok = true;
    for (int a = 0; a < kActions; ++a) {
        const Figure &b = big.f[size_t(a)], &s = small.f[size_t(a)];
        QStringList goals;
        const double ratio = b.seconds / s.seconds;
        const bool bare = a == BareFirst || a == BareWhole;
        // Two figures both within the timer's noise are no growth with the register.
        const bool tiny = b.seconds < kNoise && s.seconds < kNoise;
        if (!bare)
            goals << QStringLiteral("time <= 2x: %1%2")
                         .arg(verdict(!b.capped && !s.capped && (ratio <= 2 || tiny)))
                         .arg(tiny && ratio > 2 ? QStringLiteral(" (both under 20 ms)") : QString());
        const std::uint64_t bytes = b.traffic.toServer + b.traffic.toClient;
        if (boundedBytes(a) && !p.embedded) goals << QStringLiteral("<= 1 MB: %1").arg(verdict(bytes <= 1000000));
        if (a == Start && !p.embedded) goals << QStringLiteral("<= 2 MB: %1").arg(verdict(bytes <= 2000000));
        if (p.link.roundTripMs >= 50 && a == SalvarNew)
            goals << QStringLiteral("<= 0.35 s at both: %1").arg(verdict(!b.capped && b.seconds <= 0.35 && s.seconds <= 0.35));
        if (p.link.roundTripMs >= 50 && a == Start)
            goals << QStringLiteral("<= 0.8 s at both: %1").arg(verdict(!b.capped && b.seconds <= 0.8 && s.seconds <= 0.8));
        if (bare) goals << QStringLiteral("(anchor)");
        const auto count = [&](std::uint64_t n) { return p.embedded ? QStringLiteral("-") : QString::number(n); };
        const auto size = [&](std::uint64_t n) { return p.embedded ? QStringLiteral("-") : megabytes(n); };
        std::printf("  %-34s | %9s %10s %10s %5s | %9s %10s %10s %5s | %6s  %s%s\n", kNames[a], qPrintable(time(b, cap)),
                    qPrintable(size(b.traffic.toServer)), qPrintable(size(b.traffic.toClient)),
                    qPrintable(count(b.traffic.roundTrips)), qPrintable(time(s, cap)), qPrintable(size(s.traffic.toServer)),
                    qPrintable(size(s.traffic.toClient)), qPrintable(count(s.traffic.roundTrips)),
                    b.capped || s.capped || s.seconds <= 0 ? "-" : qPrintable(QString::number(ratio, 'f', 2)),
                    qPrintable(goals.join(QStringLiteral("; "))), b.ok && s.ok ? "" : "  (DID NOT END WHERE IT SHOULD)");
        ok = ok && b.ok && s.ok;
    }
    for (const Run* r : {&big, &small}) {
        const Figure &c = r->f[Counter], &w = r->f[Start];
        const double gap = c.seconds - w.seconds;
        std::printf("  counter exact after the window answered, %7ld vehicles: %s%s\n", r->vehicles,
                    c.capped ? qPrintable(QStringLiteral("> %1 s").arg(cap - w.seconds, 0, 'f', 1))
                             : qPrintable(QStringLiteral("%1 s").arg(gap, 0, 'f', 3)),
                    r == &big ? qPrintable(QStringLiteral("  (goal <= 1 s: %1)").arg(verdict(!c.capped && gap <= 1)))
                              : "  (anchor)");
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setUpApplication();
    QStringList args = app.arguments().mid(1);
    double cap = 20;
    if (args.size() >= 2 && args[0] == u"--cap") {
        cap = args[1].toDouble();
        args = args.mid(2);
    }
    if (args.size() != 2 || cap <= 0 || cap > 600) {
        std::fprintf(stderr, "usage: qx-bench-network [--cap SECONDS] DATABASE SMALL_DATABASE\n");
        return 2;
    }
    try {
        TestServer server;
        if (!server.started()) throw db::Error(QStringLiteral("the server did not start: %1").arg(server.error()));
        const int port = server.prefix().section(u'/', 1).section(u':', 0, 0).toInt();
        std::vector<std::array<Run, kProfileCount>> runs; // per database, per profile
        for (const QString& source : args) {
            // The embedded engine on a copy of its own: the server keeps the file it opened to itself.
            QTemporaryDir dir(QFileInfo(source).absolutePath() + QStringLiteral("/network-XXXXXX"));
            const QString served = dir.path() + QStringLiteral("/server/BD.GDB");
            const QString local = dir.path() + QStringLiteral("/local/BD.GDB");
            for (const QString& path : {served, local}) {
                QDir().mkpath(QFileInfo(path).absolutePath());
                if (!QFile::copy(source, path)) throw db::Error(QStringLiteral("could not copy %1").arg(source));
            }
            std::array<Run, kProfileCount> r;
            for (size_t p = 0; p < kProfileCount; ++p) {
                std::fprintf(stderr, "%s over %s...\n", kProfiles[p].name, qPrintable(source));
                r[p] = Session(port, kProfiles[p].embedded ? local : served, kProfiles[p], cap).run();
            }
            runs.push_back(r);
        }
        std::printf("the main window over a Firebird server through a relay; wall time until the window answers again,\n"
                    "bytes and round trips until the reading the action started has ended\n");
        bool ok = true;
        for (size_t p = 0; p < kProfileCount; ++p) ok = print(kProfiles[p], runs[0][p], runs[1][p], cap) && ok;
        const Run& big = runs[0][0];
        std::printf("\nclient memory with %ld vehicles shown, over the server: VmHWM %.1f MB, VmRSS %.1f MB (goal <= 150 "
                    "MB: %s); before the program started %.1f MB (anchor)\n",
                    big.vehicles, big.hwmMB, big.rssMB, verdict(big.hwmMB <= 150), big.rssBeforeMB);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qx-bench-network: %s\n", e.what());
        return 1;
    }
}
