// The real program over a folder of the test's own, for tests that must send it signals.
// usage: test_program FOLDER [post NAME] [box|window]
//   post NAME  appends a vehicle named NAME and posts it without a commit, once the window shows
//   box        then opens a plain message box (the real one, not a scripted answer)
//   window     then opens the date filter window
// "ready" is written on a line of its own once the last of these is on the screen.
#include "app/QX.h"
#include "app/U_Principal.h"
#include "data/U_DM.h"
#include "toolkit/Prompter.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

QStringList g_args;

void ready()
{
    std::printf("ready\n");
    std::fflush(stdout);
}

void act()
{
    Program* p = Program::running();
    if (!p) return;
    int i = 2;
    if (g_args.value(i) == u"post") {
        db::Dataset& carros = p->DM->IB_CARROS;
        if (!carros.isOpen()) carros.open();
        carros.append();
        p->DM->IB_CARROSNOME->setAsString(g_args.value(i + 1));
        carros.post(); // left for the end of the run to commit
        i += 2;
    }
    const QString then = g_args.value(i);
    if (then.isEmpty()) return ready();
    // Said from inside the box's own loop, so that it is on the screen.
    QTimer::singleShot(50, [] { ready(); });
    if (then == u"box") ui::message(p->F_Principal.get(), QStringLiteral("Caixa aberta"));
    else if (then == u"window") p->F_Principal->BitBtn7Click();
}

void atStart() { QTimer::singleShot(0, [] { act(); }); }

} // namespace

Q_COREAPP_STARTUP_FUNCTION(atStart)

int main(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) g_args << QString::fromLocal8Bit(argv[i]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: test_program FOLDER [post NAME] [box|window]\n");
        return 2;
    }
    return QX(argc, argv, g_args[1]);
}
