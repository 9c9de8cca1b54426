// The real program over a folder of the test's own, for tests that must send it signals.
// usage: test_program FOLDER [answer] [post NAME] [box|window|poll|backup [SLOW_MS]]
//   answer     every message box from the start on is answered at once and written out as
//              "box: TEXT", for a start-up that ends by itself
//   post NAME  appends a vehicle named NAME and posts it without a commit, once the window shows
//   box        then opens a plain message box (the real one, not a scripted answer)
//   window     then opens the date filter window
//   backup     then opens the backup window and starts a backup into the configured destination;
//              with SLOW_MS each step of its progress bar waits that long, as the copy of a large
//              database takes its time. Every message box is answered at once and written out
//              as "box: TEXT" (and "detail: TEXT"), the archive as "archive: PATH" (empty when
//              none was made), and the program ends once the backup has.
//   poll       then reads the dispatcher offices again from the database every 200 ms (after a
//              loss, over a new connection), as a clerk at work keeps the program talking to its
//              server; "recovered" is written when a read succeeds after a failed one
//   child-mask FILE   (alone) starts a child as the program would and has it write its blocked signals
// "ready" is written on a line of its own once the last of these is on the screen (for a backup:
// once its copy has begun); each of them begins once the start's housekeeping has ended.
#include "app/QX.h"
#include "app/TerminationSignals.h"
#include "app/U_Principal.h"
#include "data/U_DM.h"
#include "toolkit/Prompter.h"
#include "windows/U_Backup.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

QStringList g_args;

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

void ready() { say(QStringLiteral("ready")); }

// The boxes of a backup run: nobody is there to answer them.
class AnsweringPrompter : public ui::Prompter {
public:
    ui::Answer ask(QWidget*, const ui::Prompt& p) override
    {
        if (p.kind == ui::Prompt::Window) return {p.window->exec(), {}};
        say(QStringLiteral("box: ") + QString(p.text).replace(u'\n', u' '));
        if (!p.detail.isEmpty()) say(QStringLiteral("detail: ") + QString(p.detail).replace(u'\n', u' '));
        return {};
    }
};
AnsweringPrompter g_answering;

void backup(Program* p, int slowMs)
{
    ui::setPrompter(&g_answering);
    TF_Backup* f = p->F_Backup.get();
    auto begun = std::make_shared<bool>(false);
    QObject::connect(f->ProgressBar1, &QProgressBar::valueChanged, f, [begun, slowMs](int v) {
        if (v <= 0) return;
        if (!*begun) ready();
        *begun = true;
        if (slowMs > 0) QThread::msleep(static_cast<unsigned long>(slowMs));
    });
    QTimer::singleShot(0, f, [p, f] {
        f->BitBtn1->click();
        say(QStringLiteral("archive: ") + f->lastArchive());
        f->done(QDialog::Accepted);
        p->F_Principal->requestClose();
    });
    p->F_Principal->SpeedButton4Click(); // the window, modal, until the backup has run
}

void act()
{
    Program* p = Program::running();
    if (!p) return;
    // The start's housekeeping is part of the start: what follows meets it done.
    p->F_Principal->waitForHousekeeping();
    int i = 2;
    if (g_args.value(i) == u"answer") ++i;
    if (g_args.value(i) == u"post") {
        db::Dataset& carros = p->DM->IB_CARROS;
        if (!carros.isOpen()) carros.open();
        carros.append();
        p->DM->IB_CARROSNOME->setAsString(g_args.value(i + 1));
        carros.post(); // left for the end of the run to commit
        i += 2;
    }
    const QString then = g_args.value(i);
    if (then == u"backup") return backup(p, g_args.value(i + 1).toInt());
    if (then.isEmpty()) return ready();
    if (then == u"poll") {
        auto* t = new QTimer(p->F_Principal.get());
        QObject::connect(t, &QTimer::timeout, p->F_Principal.get(), [p] {
            static bool failing = false;
            bool read = false;
            ui::guard(p->F_Principal.get(), [p, &read] {
                p->DM->recoverIfLost();
                p->DM->IB_DESPACHANTES.close();
                p->DM->IB_DESPACHANTES.open();
                read = true;
            });
            if (read && failing) say(QStringLiteral("recovered"));
            failing = !read;
        });
        t->start(200);
        return ready();
    }
    // Said from inside the box's own loop, so that it is on the screen.
    QTimer::singleShot(50, [] { ready(); });
    if (then == u"box") ui::message(p->F_Principal.get(), QStringLiteral("Caixa aberta"));
    else if (then == u"window") p->F_Principal->BitBtn7Click();
}

void atStart()
{
    if (g_args.value(2) == u"answer") ui::setPrompter(&g_answering);
    QTimer::singleShot(0, [] { act(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(atStart)

int main(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) g_args << QString::fromLocal8Bit(argv[i]);
    // child-mask FILE: the program's signal set-up, then a child that writes its blocked signals.
    if (g_args.value(1) == u"child-mask") {
        TerminationSignals::blockInThisThread();
        return QProcess::startDetached(QStringLiteral("sh"),
                                       {QStringLiteral("-c"), QStringLiteral("grep SigBlk /proc/self/status > \"$0\""), g_args.value(2)})
                   ? 0
                   : 1;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: test_program FOLDER [answer] [post NAME] [box|window|poll|backup [SLOW_MS]]\n");
        return 2;
    }
    return QX(argc, argv, g_args[1]);
}
