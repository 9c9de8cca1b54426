// The real program over a folder of a test's own saving its vehicle listing as PDF, as a
// clerk does it: Relatório, Salvar PDF, the file chosen, "Sim" to replace an older one.
// usage: listing_writer FOLDER PATH
// The first time the progress window shows pages done, with the listing not yet complete, it
// writes "writing N" on a line of its own and stops itself (SIGSTOP), so that a test finds it
// midway and signals it there (then SIGCONT). It writes "error: TEXT" for an error box and
// "done" once the save returned; then the program ends as closing its window does.
#include "app/QX.h"
#include "app/U_Principal.h"
#include "toolkit/Preview.h"
#include "toolkit/Prompter.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

QString g_path;

void say(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class Clerk : public ui::Prompter {
public:
    ui::Answer ask(QWidget*, const ui::Prompt& p) override
    {
        switch (p.kind) {
        case ui::Prompt::Window:
            if (auto* preview = qobject_cast<report::PreviewWindow*>(p.window)) {
                preview->SaveButton->click();
                say(QStringLiteral("done"));
                return {QDialog::Rejected, {}};
            }
            if (auto* files = qobject_cast<QFileDialog*>(p.window)) {
                files->selectFile(g_path);
                static_cast<QDialog*>(files)->done(QDialog::Accepted);
                return {QDialog::Accepted, {}};
            }
            return {QDialog::Rejected, {}};
        case ui::Prompt::Confirm: return {1, {}};
        case ui::Prompt::Error:
        case ui::Prompt::Message: say(QStringLiteral("error: ") + p.text + u' ' + p.detail); return {};
        default: return {};
        }
    }
};

Clerk g_clerk;

// Tells each page count the progress window shows, once it is there.
void watchProgress()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* progress = qobject_cast<report::ProgressWindow*>(w);
        if (!progress || progress->property("watched").toBool()) continue;
        progress->setProperty("watched", true);
        QObject::connect(progress, &report::ProgressWindow::progressed, progress, [](int done) {
            static bool told = false;
            if (told || done == 0) return;
            told = true;
            say(QStringLiteral("writing %1").arg(done));
            std::raise(SIGSTOP);
        });
    }
}

void act()
{
    Program* program = Program::running();
    if (!program) return;
    auto* watch = new QTimer(program->F_Principal.get());
    QObject::connect(watch, &QTimer::timeout, &watchProgress);
    watch->start(5);
    program->F_Principal->BitBtn8->click();
    program->F_Principal->close();
}

void atStart()
{
    ui::setPrompter(&g_clerk);
    report::setProgressDelay(0);
    QTimer::singleShot(0, [] { act(); });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(atStart)

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: listing_writer FOLDER PATH\n");
        return 2;
    }
    g_path = QString::fromLocal8Bit(argv[2]);
    return QX(argc, argv, QString::fromLocal8Bit(argv[1]));
}
