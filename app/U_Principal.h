#pragma once
// The main window: title panel and toolbar, the three register tabs, the status bar,
// and the start-up sequence run when it is first shown.
#include "common/Configuracao.h"
#include "data/BackupStatus.h"
#include "data/RecordFlows.h"
#include "toolkit/DBControls.h"
#include "toolkit/DBGrid.h"
#include "toolkit/Widgets.h"

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QTabWidget>
#include <QWidget>

#include <memory>

class Program;
class TDM;
namespace housekeeping {
class Job;
}

class TF_Principal : public QWidget {
    Q_OBJECT
public:
    explicit TF_Principal(Program& program);
    ~TF_Principal() override;

    ::Configuracao Configuracao; // the options held for the whole run

    // ---- frame
    QFrame* Panel1;
    QLabel* Panel1Caption;
    ui::SpeedButton *SpeedButton1, *SpeedButton2, *SpeedButton4;
    QLabel* Label32; // never shown: the column of the last ordering
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QPointer<QWidget> TabSheet3, TabSheet4; // start-up may remove them
    QFrame* StatusBar1;
    QLabel* StatusPanels[3];

    // ---- Veículos
    QGroupBox* GroupBox1;
    ui::DBGrid* DBGrid1;
    QComboBox* ComboBox1;
    ui::BitBtn *BitBtn4, *BitBtn7, *BitBtn8; // Pesquisar, Filtros, Relatório
    QListWidget* ListBox1;
    QFrame* Panel2;
    QLabel *Label3, *Label9, *Label8, *Label1, *Label5, *Label2, *Label6, *Label4, *Label7, *Label31, *Label25;
    QLineEdit* Edit6; // the protocol editor over DBEdit3
    ui::DBEdit *DBEdit3, *DBEdit9, *DBEdit8, *DBEdit1, *DBEdit2, *DBEdit6, *DBEdit4, *DBEdit7;
    ui::DBLookupComboBox *DBLookupComboBox1, *DBLookupComboBox2;
    ui::BitBtn* BitBtn5; // Salvar
    ui::DBText* DBText1;
    QFrame* Panel3;
    ui::BitBtn *BitBtn1, *BitBtn2, *BitBtn6, *BitBtn3; // Novo, Alterar, Cancelar, Excluir

    // ---- Despachantes
    QPointer<QGroupBox> GroupBox3;
    QPointer<ui::DBGrid> DBGrid2;
    QPointer<QFrame> Panel4, Panel5;
    QPointer<QLabel> Label29, Label27, Label28;
    QPointer<ui::DBEdit> DBEdit12, DBEdit10, DBEdit11;
    QPointer<ui::BitBtn> BitBtn15, BitBtn11, BitBtn12, BitBtn13, BitBtn14;

    // ---- Serviços
    QPointer<QGroupBox> GroupBox4;
    QPointer<ui::DBGrid> DBGrid3;
    QPointer<QFrame> Panel6, Panel7;
    QPointer<QLabel> Label30;
    QPointer<ui::DBEdit> DBEdit13;
    QPointer<ui::BitBtn> BitBtn16, BitBtn17, BitBtn18, BitBtn19, BitBtn20;

    ui::HintTracker* hints() const { return m_hints; }

    // ---- handlers
    void FormCreate();
    void FormShow();
    void ApplicationHint(const QString& hint);
    void ComboBox1Change() {}
    void BitBtn1Click(); // Novo
    void BitBtn2Click(); // Alterar
    void BitBtn5Click(); // Salvar
    void BitBtn6Click(); // Cancelar
    void BitBtn3Click(); // Excluir
    void Edit6Exit();
    bool Edit6KeyDown(int key);
    bool DBEdit3KeyDown(int key);
    bool DBEdit9KeyDown(int key);
    bool DBEdit8KeyDown(int key);
    bool DBEdit1KeyDown(int key);
    bool DBLookupComboBox1KeyDown(int key);
    bool DBEdit2KeyDown(int key);
    bool DBEdit6KeyDown(int key);
    bool DBEdit4KeyDown(int key);
    bool DBEdit7KeyDown(int key);
    bool DBLookupComboBox2KeyDown(int key);
    void BitBtn4Click(); // Pesquisar
    void DBGrid1TitleClick(const QString& field);
    void BitBtn7Click(); // Filtros
    void BitBtn8Click(); // Relatório
    void SpeedButton1Click(); // Sobre
    void SpeedButton2Click(); // Configurações
    void SpeedButton4Click(); // Cópia de segurança

    // Shows or hides the four optional fields with their labels and grid columns by the
    // options; start-up also removes the pages of the registers turned off.
    void applyFieldOptions(bool removePages);

    // Despachantes
    void TabSheet3Show();
    void BitBtn11Click(); // Novo
    void BitBtn12Click(); // Alterar
    void BitBtn15Click(); // Salvar
    void BitBtn13Click(); // Cancelar
    void BitBtn14Click(); // Excluir
    bool DBEdit12KeyDown(int key);
    bool DBEdit10KeyDown(int key);
    bool DBEdit11KeyDown(int key);
    bool BitBtn15KeyDown(int key);
    // Serviços
    void BitBtn17Click(); // Novo
    void BitBtn18Click(); // Alterar
    void BitBtn16Click(); // Salvar
    void BitBtn19Click(); // Cancelar
    void BitBtn20Click(); // Excluir
    bool DBEdit13KeyDown(int key);
    bool BitBtn16KeyDown(int key);
    // The connection of start-up failed: nothing that needs the database is offered. A start-up
    // that stopped before it (a configuration file it could not write) leaves the window as it
    // was made: the creation states of the editing buttons.
    void withoutDatabase();
    // The database tried and the engine's reason, on standard error.
    static void reportConnectionFailure(const QString& databaseName, const QString& reason);

    // Closes the window, which ends the program; inside the start-up sequence the
    // closing waits until the sequence has returned.
    void requestClose();
    bool closeRequested() const { return m_closeRequested; }

    static QString contactLine();

    // Each handler that reaches the database calls this first: a connection found lost by an
    // earlier action is made again, what the clerk saw read back over it (TDM::recoverIfLost),
    // and the nightly backup's news read again. A failure is not the action's: the action runs
    // and meets the problem its own way; only a wait for the server that the clerk stopped (or
    // the limit ended) is thrown on, so that the action stops there instead of waiting again.
    void recoverConnection();

    // The start's housekeeping on a connection and a thread of its own (housekeeping::Job): at
    // start-up a freeze left by a killed backup ended, then, as after a reconnect, the server's
    // nightly backup runs read; their warning reaches showBackupWarning when the job ends.
    void startHousekeeping(bool endAbandonedFreeze);
    // Returns once the housekeeping has ended (a backup must not begin its freeze while an
    // abandoned one is being ended); the warning is shown by then.
    void waitForHousekeeping();

    // The server's nightly backup, when it failed or is late, in the status bar's first panel
    // with what to do in its hint; the panel empty otherwise.
    void showBackupWarning(const backupstatus::Warning& w);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildFrame();
    void buildVeiculos();
    void buildVehicleGrid();
    void buildVehicleForm();
    void buildVehicleButtons();
    void buildDespachantes();
    void buildServicos();
    void connectPesquisa();
    void connectRelatorio();
    void bindData();
    void startNewVehicle();
    void showProtocolField(); // DBEdit3 back in place of the protocol editor
    void connectToolbar();
    void saveFailed(const QString& reason); // the one box of a failed save, any tab
    flows::VehicleFlows::SaveSteps vehicleSaveSteps();
    bool vehicleUnsavedSettled();
    flows::SaveOutcome registerSaveOutcome();
    bool registerUnsavedSettled(flows::RegisterFlows& flows);

    Program& m_program;
    TDM* DM() const;
    ui::HintTracker* m_hints = nullptr;
    bool m_shown = false;
    bool m_inFormShow = false;
    bool m_closeRequested = false;
    bool m_connectionFailed = false; // start-up tried the database and could not reach it

    // The data's part of the three tabs' record buttons, made once the data module exists.
    std::unique_ptr<flows::VehicleFlows> m_vehicles;
    std::unique_ptr<flows::RegisterFlows> m_offices, m_services;

    qint64 m_proposedProtocol = 0; // what Edit6 was given for the new record; 0 after a re-basing
    bool m_saving = false;
    // Its destruction waits for a run in progress, before the window's widgets go.
    std::unique_ptr<housekeeping::Job> m_housekeeping;
};
