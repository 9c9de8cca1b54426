/*
 * Builds the main window's title panel, toolbar buttons, tab control and three-panel status bar,
 * and runs the program's start-up the first time the window is shown by the program: a check of
 * the configuration file's access, the options' loading, the database connection, the housekeeping
 * job and the datasets' opening. A close asked for during that sequence is only recorded and
 * carried out by a queued call once it has returned. Bound controls call recoverConnection before
 * they reach the database, and a connection made again restarts the housekeeping. The job's end
 * reaches showBackupWarning, which paints the status bar's first panel.
 */
#include "app/U_Principal.h"
#include "app/QX.h"
#include "common/Funcoes.h"
#include "common/Clock.h"
#include "common/IniFile.h"
#include "data/Housekeeping.h"
#include "data/RecordFlows.h"
#include "data/Schema.h"
#include "data/U_DM.h"
#include "toolkit/Icons.h"
#include "toolkit/Prompter.h"
#include "windows/U_Rede.h"

#include <QApplication>
#include <QHeaderView>
#include <QShowEvent>

#include <cstdio>

// The housekeeping job is made here but started only once FormShow has connected; its finished
// signal is delivered to showBackupWarning on this window.
TF_Principal::TF_Principal(Program& program) : QWidget(nullptr), m_program(program)
{
    setObjectName(QStringLiteral("F_Principal"));
    setWindowTitle(QStringLiteral("corvanta QX"));
    // Fixed single border; system menu, minimise and close, no maximise. Without the close hint
    // some window managers (xfwm4) offer no way to close the window at all.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The size is the sum of the parts laid out in buildFrame: the title panel's 49 pixels, the
    // tab control's 429 from y 49 to 478, and the status bar's 21, which gives 499.
    setFixedSize(760, 499);
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    buildFrame();
    buildVeiculos();
    buildDespachantes();
    buildServicos();
    connectPesquisa();
    connectRelatorio();
    FormCreate();
    connectToolbar();
    m_housekeeping = std::make_unique<housekeeping::Job>();
    connect(m_housekeeping.get(), &housekeeping::Job::finished, this, &TF_Principal::showBackupWarning);
}

TF_Principal::~TF_Principal() = default;

// Read through the program on each call, because the program makes this window before the data
// module; inside the constructor this returns null.
TDM* TF_Principal::DM() const { return m_program.DM.get(); }

QString TF_Principal::contactLine()
{
    return QStringLiteral("www.corvanta.com.br   -   contato@corvanta.com.br");
}

void TF_Principal::buildFrame()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 0, 760, 49);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    // The title panel takes the palette's highlighted-text colour as its background and forces
    // black text on it.
    pal.setColor(QPalette::Window, pal.color(QPalette::HighlightedText));
    pal.setColor(QPalette::WindowText, Qt::black);
    Panel1->setPalette(pal);
    Panel1Caption = new QLabel(QStringLiteral("  corvanta QX"), Panel1);
    Panel1Caption->setTextFormat(Qt::PlainText);
    Panel1Caption->setGeometry(2, 2, 600, 45);
    Panel1Caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QFont title(QStringLiteral("Arial Black"));
    title.setPixelSize(27);
    title.setBold(true);
    Panel1Caption->setFont(title);

    SpeedButton1 = new ui::SpeedButton(QStringLiteral("SpeedButton1"), Panel1);
    SpeedButton1->setGeometry(720, 13, 23, 22);
    SpeedButton1->setIcon(ui::icon(ui::Picture::About));
    ui::setHint(SpeedButton1, QStringLiteral("Sobre"));
    SpeedButton1->setToolTip(QStringLiteral("Sobre"));
    SpeedButton2 = new ui::SpeedButton(QStringLiteral("SpeedButton2"), Panel1);
    SpeedButton2->setGeometry(688, 13, 23, 22);
    SpeedButton2->setIcon(ui::icon(ui::Picture::Settings));
    ui::setHint(SpeedButton2, QStringLiteral("Configurações"));
    SpeedButton2->setToolTip(QStringLiteral("Configurações"));
    SpeedButton4 = new ui::SpeedButton(QStringLiteral("SpeedButton4"), Panel1);
    SpeedButton4->setGeometry(656, 13, 23, 22);
    SpeedButton4->setIcon(ui::icon(ui::Picture::Backup));
    ui::setHint(SpeedButton4, QStringLiteral("Cópia de segurança do banco de dados"));

    Label32 = new QLabel(QStringLiteral("PROTOCOLO"), Panel1);
    Label32->setObjectName(QStringLiteral("Label32"));
    Label32->move(376, 8);
    Label32->hide();

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(0, 49, 760, 429);

    StatusBar1 = new QFrame(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 478, 760, 21);
    // Slots of 100, 300 and 360 pixels start at x 0, 100 and 400. Each label is 2 pixels narrower
    // than its slot, which leaves a gap between the sunken panels.
    const int widths[3] = {100, 300, 760 - 400};
    int x = 0;
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusPanels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setTextFormat(Qt::PlainText);
        StatusPanels[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        StatusPanels[i]->setGeometry(x, 2, widths[i] - 2, 19);
        // The first two panels, the backup warning and the contact line, are centred; the third,
        // which takes the hints, is left aligned.
        StatusPanels[i]->setAlignment(i < 2 ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignVCenter));
        x += widths[i];
    }
}

void TF_Principal::FormCreate()
{
    // Parented to the window; each hint change lands in the third status panel through
    // ApplicationHint.
    m_hints = new ui::HintTracker(this);
    connect(m_hints, &ui::HintTracker::hintChanged, this, &TF_Principal::ApplicationHint);
}

void TF_Principal::ApplicationHint(const QString& hint) { StatusPanels[2]->setText(hint); }

void TF_Principal::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Start-up runs once, and only for a show the program asked for; a show from the window
    // system, such as a restore after minimising, does not run it.
    if (m_shown || e->spontaneous()) return;
    m_shown = true;
    // While this flag is set, requestClose only records the request, so the window is not closed
    // under a start-up sequence that is still running.
    m_inFormShow = true;
    FormShow();
    m_inFormShow = false;
    // The reduced window is set up only if the path dialog shown on failure did not end in a
    // connection.
    if (m_connectionFailed && !DM()->IBDatabase1.connected()) withoutDatabase();
    // Queued, so the close runs from the event loop after this handler and the start-up have
    // returned.
    if (m_closeRequested) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TF_Principal::requestClose()
{
    m_closeRequested = true;
    // The ending state is set before close, so prompts raised while the window closes already see
    // it.
    ui::setEnding(true);
    if (!m_inFormShow) close();
}

void TF_Principal::FormShow()
{
    bindData();
    ui::guard(this, [this] {
        Edit6->move(Edit6->x(), 32);
        setWindowTitle(QStringLiteral("corvanta QX - versão ") + VersaoPrograma());
        StatusPanels[1]->setText(contactLine());
        PageControl1->setCurrentIndex(0);

        const ConfigPaths& paths = m_program.paths;
        // A user not allowed to use the file would otherwise be told it is missing, then that a
        // write was refused: told who, which file and what to ask for, the program ends.
        if (const QString denied = config::accessProblem(paths); !denied.isEmpty()) {
            // The same text goes to standard error and to a box before the close is requested; the
            // return skips every later step.
            std::fputs(("corvanta QX: " + denied + u'\n').toLocal8Bit().constData(), stderr);
            std::fflush(stderr);
            ui::message(this, denied);
            requestClose();
            return;
        }
        if (!config::loadAtStartup(paths, Configuracao)) {
            ui::message(this, QStringLiteral("Não existe o arquivo ") + paths.iniFile() + QStringLiteral(" neste computador!"));
            // Inside FormShow this only records the request; the rest of the sequence still runs,
            // and the window closes from showEvent's queued call.
            requestClose();
        }
        config::stampVersion(paths, Configuracao, VersaoPrograma());
        // Read beside the options, kept out of them: the password goes to the connection only.
        DM()->IBDatabase1.params = schema::connectParams(config::loadCredentials(paths));
        // Read again when the server refuses the login of a connection made again after a loss.
        DM()->IBDatabase1.currentLogin = [this] { return schema::connectParams(config::loadCredentials(m_program.paths)); };

        try {
            if (!DM()->IBDatabase1.connected()) {
                // The folder is joined directly to the file name, so Caminho must end with a
                // separator: "/srv/dados/" gives "/srv/dados/BD.GDB".
                DM()->IBDatabase1.databaseName = Configuracao.Caminho + QStringLiteral("BD.GDB");
                DM()->IBDatabase1.connect();
            }
            // Started whether or not the connection was just made, so a connection already open
            // also gets its transaction.
            if (!DM()->IBTransaction1.active()) DM()->IBTransaction1.start();
        } catch (const std::exception& e) {
            // Not reported to the clerk: the user corrects the folder, and the program ends.
            // Whoever looks after the office finds the reason on standard error (the journal
            // when started from the menu) and in the path box's tooltip.
            m_connectionFailed = true;
            reportConnectionFailure(DM()->IBDatabase1.databaseName, QString::fromStdString(e.what()));
            m_program.F_Rede->Edit1->setText(Configuracao.Caminho);
            m_program.F_Rede->Edit1->setToolTip(QString::fromStdString(e.what()));
            // The path box comes pre-filled with the folder tried and the engine's reason as its
            // tooltip. The connected() check below decides whether the datasets open after the
            // dialog.
            ui::showModal(m_program.F_Rede.get());
        }

        if (DM()->IBDatabase1.connected()) {
            // Only this start-up run ends a freeze left by a backup; runs after a reconnect pass
            // false.
            startHousekeeping(true); // beside the datasets' opening, not before it
            // The vehicles dataset opens at start only when the option is on; the two registers
            // always open.
            if (Configuracao::on(Configuracao.IniciarAberto)) DM()->IB_CARROS.open();
            DM()->IB_DESPACHANTES.open();
            DM()->IB_SERVICOS.open();
        }

        ComboBox1->clear();
        // The search list holds the vehicle fields except these five, in the dataset's order, with
        // the first one selected.
        for (int i = 0; i < DM()->IB_CARROS.fieldCount(); ++i) {
            const QString f = DM()->IB_CARROS.field(i)->fieldName();
            if (!QStringList{"ID", "COR", "DATA", "DATACADASTRO", "DATA_PROTOCOLO"}.contains(f)) ComboBox1->addItem(f);
        }
        ComboBox1->setCurrentIndex(0);

        applyFieldOptions(true);
    });
}

void TF_Principal::recoverConnection()
{
    db::Database& connection = DM()->IBDatabase1;
    // A connection that was not lost costs nothing here.
    if (!connection.lost()) return;
    try {
        DM()->recoverIfLost();
        // Restarted only when the recovery left a live connection.
        if (!connection.lost()) startHousekeeping(false); // a new connection: the news may have changed
    } catch (const db::Error& e) {
        // Only a wait ended by the clerk or by the limit reaches the action; every other failure
        // is swallowed here.
        if (e.endedWait()) throw;
    } catch (const std::exception&) {
    }
}

void TF_Principal::startHousekeeping(bool endAbandonedFreeze)
{
    const db::Database& connection = DM()->IBDatabase1;
    // The job gets the database's name and connection parameters, today's date from the program's
    // clock, and whether to end an abandoned freeze.
    m_housekeeping->start({connection.databaseName, connection.params, Clock::instance().today(), endAbandonedFreeze});
}

void TF_Principal::waitForHousekeeping() { m_housekeeping->waitForEnd(); }

void TF_Principal::showBackupWarning(const backupstatus::Warning& w)
{
    QLabel* panel = StatusPanels[0];
    panel->setText(w.shown);
    ui::setHint(panel, w.hint);
    QPalette pal = StatusBar1->palette();
    // With no warning, the palette and font are the status bar's own, so a cleared warning also
    // loses its dark red and bold.
    if (!w.shown.isEmpty()) pal.setColor(QPalette::WindowText, QColor(0xb0, 0x00, 0x00)); // seen at a glance
    panel->setPalette(pal);
    QFont f = StatusBar1->font();
    f.setBold(!w.shown.isEmpty());
    panel->setFont(f);
}

void TF_Principal::reportConnectionFailure(const QString& databaseName, const QString& reason)
{
    // One line for the journal: the explanation and the engine's own text after it.
    const QString line = QStringLiteral("corvanta QX: não foi possível conectar ao banco de dados \"%1\". Motivo: %2\n")
                             .arg(databaseName, reason.simplified());
    std::fputs(line.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

void TF_Principal::bindData()
{
    TDM* dm = DM();
    m_vehicles = std::make_unique<flows::VehicleFlows>(*dm);
    // Both registers use the same two datasets in swapped roles: offices act on DESPACHANTES with
    // SERVICOS as the other, services the reverse.
    m_offices = std::make_unique<flows::RegisterFlows>(*dm, dm->IB_DESPACHANTES, dm->IB_SERVICOS);
    m_services = std::make_unique<flows::RegisterFlows>(*dm, dm->IB_SERVICOS, dm->IB_DESPACHANTES);
    // The rules of the data module switch these; a removed page leaves null pointers, skipped.
    auto sw = [](QWidget* w) {
        // The switch holds a QPointer, so a widget already deleted with its page is passed over
        // instead of touched.
        QPointer<QWidget> p(w);
        return [p](bool on) {
            if (p) p->setEnabled(on);
        };
    };
    // Eight slots per register. Only the vehicles fill the last two groups, Pesquisar with Filtros
    // and Relatório; the other registers leave them empty.
    dm->carrosControls = {sw(BitBtn1), sw(DBGrid1), sw(BitBtn2), sw(BitBtn3), sw(BitBtn5), sw(BitBtn6),
                          {sw(BitBtn4), sw(BitBtn7)}, {sw(BitBtn8)}};
    dm->despachantesControls = {sw(BitBtn11), sw(DBGrid2), sw(BitBtn12), sw(BitBtn14), sw(BitBtn15), sw(BitBtn13), {}, {}};
    dm->servicosControls = {sw(BitBtn17), sw(DBGrid3), sw(BitBtn18), sw(BitBtn20), sw(BitBtn16), sw(BitBtn19), {}, {}};
    QPointer<QGroupBox> frame(GroupBox1);
    // The data module's record count is written as GroupBox1's title, guarded in the same way as
    // the switches.
    dm->setRecordCounter = [frame](const QString& text) {
        if (frame) frame->setTitle(text);
    };

    // A row change or the first keystroke of an edit in a bound control reaches the database.
    const ui::RecoverConnection recover = [this] { recoverConnection(); };
    db::DataSource* carros = &dm->DS_CARROS;
    DBGrid1->bind(carros, {{"PROTOCOLO", "PROT", 42},
                           {"NOME", QStringLiteral("NOME DO PROPRIETÁRIO"), -1},
                           {"TIPOSERVICO", "TIPO DE SERVICO", 64},
                           {"VEICULO", {}, 64},
                           {"PLACA", {}, 64},
                           {"ANO", {}, 64},
                           {"COR", {}, 64},
                           {"DATA", {}, -1},
                           {"ESCRITORIO", {}, 64},
                           {"DATACADASTRO", {}, 64},
                           {"DATA_PROTOCOLO", {}, 64}},
                  recover);
    DBEdit3->bind(carros, "PROTOCOLO", recover);
    DBEdit9->bind(carros, "DATA_PROTOCOLO", recover);
    DBEdit8->bind(carros, "DATA", recover);
    DBEdit1->bind(carros, "NOME", recover);
    DBLookupComboBox1->bind(carros, "ESCRITORIO", recover);
    // ESCRITORIO is chosen from DS_DESPACHANTES by its CODIGO.
    DBLookupComboBox1->setList(&dm->DS_DESPACHANTES, "CODIGO", {"CODIGO", "DESPACHANTE"});
    DBEdit2->bind(carros, "VEICULO", recover);
    DBEdit6->bind(carros, "PLACA", recover);
    DBEdit4->bind(carros, "ANO", recover);
    DBEdit7->bind(carros, "COR", recover);
    DBLookupComboBox2->bind(carros, "TIPOSERVICO", recover);
    DBLookupComboBox2->setList(&dm->DS_SERVICOS, "SERVICO", {"SERVICO"});
    // Bound without the recovery callback, unlike the editing controls above.
    DBText1->bind(carros, "DATACADASTRO");

    // The Despachantes and Serviços controls are QPointers, and these checks skip the binding when
    // a control of that page is not there.
    if (DBGrid2) {
        DBGrid2->bind(&dm->DS_DESPACHANTES, {{"CODIGO", {}, -1}, {"DESPACHANTE", {}, 196}, {"TELEFONE", {}, 64}}, recover);
        DBEdit12->bind(&dm->DS_DESPACHANTES, "CODIGO", recover);
        DBEdit10->bind(&dm->DS_DESPACHANTES, "DESPACHANTE", recover);
        DBEdit11->bind(&dm->DS_DESPACHANTES, "TELEFONE", recover);
    }
    if (DBGrid3) {
        DBGrid3->bind(&dm->DS_SERVICOS, {{"SERVICO", QStringLiteral("DESCRIÇÃO DO SERVIÇO"), 337}}, recover);
        DBEdit13->bind(&dm->DS_SERVICOS, "SERVICO", recover);
    }
}
