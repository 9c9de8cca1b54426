#include "app/QX.h"
#include "app/TerminationSignals.h"
#include "app/U_Principal.h"
#include "data/Engine.h"
#include "data/U_DM.h"
#include "toolkit/Icons.h"
#include "toolkit/Language.h"
#include "toolkit/Prompter.h"
#include "toolkit/ServerWait.h"
#include "toolkit/Widgets.h"
#include "windows/Sobre.h"
#include "windows/UR_RelatorioCARROS.h"
#include "windows/U_Backup.h"
#include "windows/U_Filtros.h"
#include "windows/U_Rede.h"
#include "windows/U_configuracoes.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QPointer>

#include <cstdio>

namespace {
Program* g_running = nullptr;
} // namespace

Program* Program::running() { return g_running; }

Program::Program(const QString& folder) : paths(folder)
{
    // The main window first: it is the application's main window, and its construction
    // touches nothing of the data module.
    F_Principal = std::make_unique<TF_Principal>(*this);
    DM = std::make_unique<TDM>(paths.defaultDatabase());
    // Every call to the server bounded: the limit is the configuration's, read (nothing written)
    // before the first connection.
    db::calls::setLimit(std::chrono::seconds(config::loadServerWait(paths)));
    serverWait = std::make_unique<ui::ServerWaitNotice>(F_Principal.get());
    DM->IBDatabase1.waitNotice = serverWait.get();
    F_Rede = std::make_unique<TF_Rede>(paths, F_Principal.get());
    F_Rede->closeMainWindow = [this] { F_Principal->requestClose(); };
    Form2 = std::make_unique<TForm2>(F_Principal.get());
    F_configuracoes = std::make_unique<TF_configuracoes>(F_Principal.get());
    F_Filtros = std::make_unique<TF_Filtros>(&DM->IB_CARROS, F_Principal.get());
    F_Filtros->recoverConnection = [this] { F_Principal->recoverConnection(); };
    FR_RelatorioCARROS = std::make_unique<TFR_RelatorioCARROS>();
    F_Backup = std::make_unique<TF_Backup>(F_Principal.get());
    g_running = this;
}

Program::~Program()
{
    g_running = nullptr;
    // Windows parented to the main window go first; the data module closes its
    // datasets and commits an active transaction while the main window still exists.
    F_Backup.reset();
    FR_RelatorioCARROS.reset();
    F_Filtros.reset();
    F_configuracoes.reset();
    Form2.reset();
    F_Rede.reset();
    DM.reset();
    serverWait.reset();
    F_Principal.reset();
}

void setUpApplication()
{
    QApplication::setApplicationName(ui::applicationTitle());
    QApplication::setApplicationDisplayName(QString());
    // The fonts the windows name, as Linux has them.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial Black"), QStringLiteral("DejaVu Sans"));
    QApplication::setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    QApplication::setWindowIcon(ui::programIcon()); // every window, not only the desktop entry
    // Qt's own dialogs and menus speak as the program does.
    if (!ui::usePortuguese()) std::fprintf(stderr, "corvanta QX: tradução do Qt para o português não encontrada (qt6-translations-l10n)\n");
}

void Program::endBySignal()
{
    // Boxes still to come answer at once; the open ones close as their Esc would,
    // innermost first, so each handler below them runs on to its end.
    ui::setInterrupted(true);
    // A backup running in its window stops at its next block; its handler then ends the freeze
    // and returns as the windows close.
    if (F_Backup && F_Backup->running()) F_Backup->abandon();
    for (int guard = 0; guard < 32; ++guard) {
        QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (!modal) break;
        if (auto* d = qobject_cast<QDialog*>(modal.data())) d->done(QDialog::Rejected);
        else modal->close();
        if (modal && modal == QApplication::activeModalWidget()) modal->hide();
    }
    F_Principal->requestClose();
}

int QX(int argc, char** argv, const QString& folder)
{
    // Before any thread exists (Qt's and the client library's inherit the mask).
    TerminationSignals::blockInThisThread();
    QApplication app(argc, argv);
    setUpApplication();
    int rc = 0;
    {
        // Outlives the program, so that its deadline covers the data module's closing too.
        TerminationSignals termination([](int) {
            if (Program* program = Program::running()) program->endBySignal();
        });
        Program program(folder);
        ui::centreOnScreen(program.F_Principal.get()); // no window manager places it otherwise
        program.F_Principal->show();
        rc = app.exec();
    }
    return rc;
}
