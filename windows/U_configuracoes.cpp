/*
 * Builds the settings window and writes it back to the configuration file. The Salvar handler
 * copies the seven check boxes into an options record and saves them, then saves the origin and
 * destination folders, then reloads the file into the shared Configuracao, then calls applyFields
 * and reports. The handler dereferences configuration and paths, so the main window must set both
 * before Salvar is pressed.
 */
#include "windows/U_configuracoes.h"
#include "toolkit/FolderEdit.h"
#include "toolkit/Prompter.h"
#include "toolkit/Form.h"

#include <QScreen>

#include <algorithm>

namespace {
// The width is the text's natural width, never less than w and never past the parent's right edge
// less 2. For example, at x=280 in the 489-wide box the cap is 207: a 220 hint gives 207 and a 150
// hint gives 185. w must not exceed the cap, or std::clamp gets its bounds reversed.
QCheckBox* checkBox(const QString& name, const QString& caption, QWidget* parent, int x, int y, int w)
{
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    // The substitute font runs wider than the original: room for the whole text, inside the box.
    c->setGeometry(x, y, std::clamp(c->sizeHint().width(), w, parent->width() - x - 2), 17);
    return c;
}
} // namespace

TF_configuracoes::TF_configuracoes(QWidget* parent) : QDialog(parent)
{
    ui::fixedWindow(this, QStringLiteral("F_configuracoes"), QStringLiteral("Configurações"), 506, 325,
                    ui::TitleButtons::Close);

    // Created in tab order.
    GroupBox2 = new QGroupBox(QStringLiteral("Opções"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    // The box's geometry must be set before the check boxes are made, because checkBox reads the
    // parent's width to cap each one.
    GroupBox2->setGeometry(8, 16, 489, 137);
    CheckBox1 = checkBox(QStringLiteral("CheckBox1"), QStringLiteral("Iniciar mostrando todos os registros"), GroupBox2, 280, 24, 185);
    CheckBox2 = checkBox(QStringLiteral("CheckBox2"), QStringLiteral("Exibir campo COR"), GroupBox2, 16, 24, 121);
    CheckBox3 = checkBox(QStringLiteral("CheckBox3"), QStringLiteral("Numerar protocolo automáticamente"), GroupBox2, 280, 48, 193);
    CheckBox4 = checkBox(QStringLiteral("CheckBox4"), QStringLiteral("Novo registro automático após Salvar"), GroupBox2, 280, 72, 201);
    CheckBox5 = checkBox(QStringLiteral("CheckBox5"), QStringLiteral("Exibir campo DATA"), GroupBox2, 16, 48, 129);
    CheckBox6 = checkBox(QStringLiteral("CheckBox6"), QStringLiteral("Exibir campo ESCRITÓRIO"), GroupBox2, 16, 72, 153);
    CheckBox7 = checkBox(QStringLiteral("CheckBox7"), QStringLiteral("Exibir tipo de SERVIÇO"), GroupBox2, 16, 96, 161);

    GroupBox1 = new QGroupBox(QStringLiteral("Backup do Banco de Dados: Caminhos"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(8, 160, 489, 121);
    Label1 = new QLabel(QStringLiteral("Origem:"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(8, 24);
    // Folder names keep the letters as typed: on this system case names another folder.
    Edit1 = new ui::FolderEdit(QStringLiteral("Edit1"), GroupBox1);
    Edit1->setGeometry(8, 40, 473, 21);
    Label2 = new QLabel(QStringLiteral("Destino"), GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->move(8, 72);
    Edit2 = new ui::FolderEdit(QStringLiteral("Edit2"), GroupBox1);
    Edit2->setGeometry(8, 88, 473, 21);

    BitBtn1 = new ui::BitBtn(QStringLiteral("BitBtn1"), QStringLiteral("&Salvar"), this);
    BitBtn1->setGeometry(392, 290, 105, 25);
    BitBtn1->setAutoDefault(false); // Enter in the origin box does nothing of the program's own

    // Only the destination box gets the Enter handling; the origin box is left alone, as the
    // Salvar button's comment notes.
    ui::onKeyDown(Edit2, [this](int key) { return Edit2KeyDown(key); });
    ui::onClick(this, BitBtn1, &TF_configuracoes::BitBtn1Click);
}

bool TF_configuracoes::Edit2KeyDown(int key) { return ui::enterMovesOn(Edit2, key); }

void TF_configuracoes::BitBtn1Click()
{
    ::Configuracao& c = *configuration;
    // These are copied before the reload overwrites c, so the comparison after applyFields can
    // tell whether either field option changed.
    const QString escritorioAntes = c.CampoEscritorio;
    const QString servicoAntes = c.CampoServico;

    config::OptionsInput in;
    in.iniciarAberto = CheckBox1->isChecked();
    in.campoCor = CheckBox2->isChecked();
    in.protocoloAutomatico = CheckBox3->isChecked();
    in.umNovoAposSalvar = CheckBox4->isChecked();
    in.campoData = CheckBox5->isChecked();
    in.campoEscritorio = CheckBox6->isChecked();
    in.campoServico = CheckBox7->isChecked();
    config::saveFlags(*paths, in); // a failed write ends the handler here, the window open

    // A rejected origin only shows a message; the destination's result is kept because it also
    // chooses the closing message.
    if (!config::saveFolder(*paths, config::Folder::Origem, Edit1->text()))
        ui::message(this, ui::folderMessage(config::Folder::Origem));
    const bool destinoOk = config::saveFolder(*paths, config::Folder::Destino, Edit2->text());
    if (!destinoOk) ui::message(this, ui::folderMessage(config::Folder::Destino));

    // The reload writes into the same object that configuration points to, so applyFields
    // afterwards sees the values just saved.
    if (!config::reloadOptions(*paths, c)) {
        ui::message(this, QStringLiteral("Não existe o arquivo ") + paths->iniFile() + QStringLiteral(" neste computador!"));
        if (closeMainWindow) closeMainWindow();
    }

    ui::message(this, destinoOk ? QStringLiteral("As alterações foram salvas com sucesso!")
                                : QStringLiteral("As alterações foram salvas com sucesso com exceção do DESTINO!"));
    if (applyFields) applyFields();
    // Only these two options need a restart; the others take effect through applyFields.
    if (escritorioAntes != c.CampoEscritorio || servicoAntes != c.CampoServico)
        ui::message(this, QStringLiteral("As   alterações   nas  Guias\rDESPACHANTES\rSERVIÇOS\rocorrerão somente  após  a\rreinicialização do programa!"));
    done(QDialog::Accepted);
}
