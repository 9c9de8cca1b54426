// The main window's toolbar: About, settings and backup; and the shaping of the
// vehicle tab by the field options, which start-up and the settings share.
#include "app/QX.h"
#include "app/U_Principal.h"
#include "common/Funcoes.h"
#include "data/U_DM.h"
#include "toolkit/Prompter.h"
#include "windows/Sobre.h"
#include "windows/U_Backup.h"
#include "windows/U_configuracoes.h"
#include "toolkit/Form.h"

void TF_Principal::connectToolbar()
{
    ui::onClick(this, SpeedButton1, &TF_Principal::SpeedButton1Click);
    ui::onClick(this, SpeedButton2, &TF_Principal::SpeedButton2Click);
    ui::onClick(this, SpeedButton4, &TF_Principal::SpeedButton4Click);
}

void TF_Principal::SpeedButton1Click()
{
    TForm2* f = m_program.Form2.get();
    f->Label5->setText(VersaoPrograma());
    f->Label5->adjustSize();
    ui::showModal(f);
}

void TF_Principal::SpeedButton2Click()
{
    TF_configuracoes* f = m_program.F_configuracoes.get();
    f->configuration = &Configuracao;
    f->paths = &m_program.paths;
    f->applyFields = [this] { applyFieldOptions(false); };
    // The program ends once the settings handler has returned.
    f->closeMainWindow = [this] {
        ui::setEnding(true);
        QMetaObject::invokeMethod(this, [this] { requestClose(); }, Qt::QueuedConnection);
    };
    const std::pair<QCheckBox*, const QString*> boxes[] = {
        {f->CheckBox1, &Configuracao.IniciarAberto},   {f->CheckBox2, &Configuracao.CampoCor},
        {f->CheckBox3, &Configuracao.ProtocoloAutomatico}, {f->CheckBox4, &Configuracao.UmNovoAposSalvar},
        {f->CheckBox5, &Configuracao.CampoData},       {f->CheckBox6, &Configuracao.CampoEscritorio},
        {f->CheckBox7, &Configuracao.CampoServico}};
    for (const auto& [box, flag] : boxes) box->setChecked(Configuracao::on(*flag));
    f->Edit1->setText(Configuracao.OrigemBackup);
    f->Edit2->setText(Configuracao.DestinoBackup);
    ui::showModal(f);
}

void TF_Principal::SpeedButton4Click()
{
    recoverConnection();
    // A freeze of this backup begun while the start's housekeeping ends an abandoned one would be
    // ended with it.
    waitForHousekeeping();
    TF_Backup* f = m_program.F_Backup.get();
    f->Edit1->setText(Configuracao.OrigemBackup);
    f->Edit2->setText(Configuracao.DestinoBackup);
    f->connection = &DM()->IBDatabase1;
    ui::showModal(f);
}

void TF_Principal::applyFieldOptions(bool removePages)
{
    // A field shown or hidden with its label and its grid column, which keeps its position.
    auto shape = [this](const QString& flag, QWidget* label, QWidget* control, const QString& field) {
        const bool on = Configuracao::on(flag);
        label->setVisible(on);
        control->setVisible(on);
        DBGrid1->setFieldVisible(field, on);
        return on;
    };
    // A register's page goes with its controls for the rest of the run.
    auto removePage = [this](QWidget* page) {
        if (!page) return;
        PageControl1->removeTab(PageControl1->indexOf(page));
        delete page;
    };
    shape(Configuracao.CampoCor, Label7, DBEdit7, QStringLiteral("COR"));
    shape(Configuracao.CampoData, Label8, DBEdit8, QStringLiteral("DATA"));
    if (!shape(Configuracao.CampoServico, Label31, DBLookupComboBox2, QStringLiteral("TIPOSERVICO")) && removePages)
        removePage(TabSheet4);
    if (!shape(Configuracao.CampoEscritorio, Label5, DBLookupComboBox1, QStringLiteral("ESCRITORIO")) && removePages)
        removePage(TabSheet3);
}
