// The Veículos tab: the vehicle grid with its search controls, the record form and its buttons.
#include "app/U_Principal.h"
#include "toolkit/Form.h"
#include "toolkit/Prompter.h"


void TF_Principal::buildVeiculos()
{
    TabSheet1 = ui::page(PageControl1, "TabSheet1", QStringLiteral("Veículos"),
                         QStringLiteral("   Cadastro e ou Consulta de veículos"));
    // The form must be built before the buttons, because buildVehicleButtons wires BitBtn5 and
    // Edit6, which buildVehicleForm creates.
    buildVehicleGrid();
    buildVehicleForm();
    buildVehicleButtons();
}

// The grid with its search column, Pesquisar, Filtros and Relatório.
void TF_Principal::buildVehicleGrid()
{
    // The grid takes the upper part of the group box (16 to 313). Below it are the search column
    // at 320 and Pesquisar at 352 on the left, with Filtros and Relatório on the right at x 269.
    GroupBox1 = ui::groupBox("GroupBox1", TabSheet1, 8, 4, 369, 389);
    DBGrid1 = new ui::DBGrid(QStringLiteral("DBGrid1"), GroupBox1);
    DBGrid1->setGeometry(8, 16, 353, 297);
    ComboBox1 = new QComboBox(GroupBox1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(8, 320, 137, 21);
    // The combo is not editable, so the column BitBtn4Click reads from its current text is always
    // one of the listed items.
    ComboBox1->setEditable(false);
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &TF_Principal::ComboBox1Change);
    BitBtn4 = ui::button("BitBtn4", "Pesquisar", "   Pesquisa pela Coluna selecionada", ui::Picture::Search, GroupBox1, 56, 352, 89);
    BitBtn7 = ui::button("BitBtn7", "&Filtros", "   Filtra registros entre datas", ui::Picture::Filter, GroupBox1, 269, 320, 91);
    BitBtn8 = ui::button("BitBtn8", QStringLiteral("&Relatório"), "   Gera relatório geral", ui::Picture::Report, GroupBox1, 269, 352, 91);
    // ListBox1 stays hidden. A title click on DBGrid1 fills it with the kept query's values.
    ListBox1 = new QListWidget(GroupBox1);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->hide();
}

// The record form, its controls created in tab order, which is the order Enter follows.
void TF_Principal::buildVehicleForm()
{
    Panel2 = ui::panel("Panel2", TabSheet1, 384, 8, 361, 327);
    // Edit6 is made first, at the top of the panel and hidden. It is shown in place of DBEdit3
    // when protocols are automatic and hidden again by showProtocolField.
    Edit6 = new QLineEdit(Panel2);
    Edit6->setObjectName(QStringLiteral("Edit6"));
    Edit6->setGeometry(24, 8, 81, 21); // start-up moves it over DBEdit3
    Edit6->hide();
    Label3 = ui::label("Label3", "PROTOCOLO", Panel2, 24, 16);
    DBEdit3 = ui::edit("DBEdit3", Panel2, 24, 32, 81, true);
    Label9 = ui::label("Label9", "DT.PROTOCOLO", Panel2, 120, 16);
    DBEdit9 = ui::edit("DBEdit9", Panel2, 120, 32, 97, false);
    // The DT.PROTOCOLO and DATA edits take a date mask.
    DBEdit9->setDateMask();
    // DATA, COR, ESCRITORIO and TIPO DE SERVIÇO are the fields applyFieldOptions shows or hides
    // together with their labels and grid columns.
    Label8 = ui::label("Label8", "DATA", Panel2, 232, 16);
    DBEdit8 = ui::edit("DBEdit8", Panel2, 232, 32, 105, false);
    DBEdit8->setDateMask();
    Label1 = ui::label("Label1", "NOME", Panel2, 24, 56);
    DBEdit1 = ui::edit("DBEdit1", Panel2, 24, 72, 312, true);
    Label5 = ui::label("Label5", "ESCRITORIO", Panel2, 24, 96);
    // The office lookup. When CampoEscritorio is off, it, Label5 and the ESCRITORIO column are
    // hidden, and at start-up the Despachantes page can be removed as well.
    DBLookupComboBox1 = new ui::DBLookupComboBox(QStringLiteral("DBLookupComboBox1"), Panel2);
    DBLookupComboBox1->setGeometry(24, 112, 313, 21);
    Label2 = ui::label("Label2", "VEICULO", Panel2, 24, 136);
    DBEdit2 = ui::edit("DBEdit2", Panel2, 24, 152, 311, true);
    Label6 = ui::label("Label6", "PLACA", Panel2, 24, 178);
    DBEdit6 = ui::edit("DBEdit6", Panel2, 24, 196, 95, true);
    Label4 = ui::label("Label4", "ANO", Panel2, 140, 178);
    DBEdit4 = ui::edit("DBEdit4", Panel2, 140, 196, 56, true);
    Label7 = ui::label("Label7", "COR", Panel2, 216, 180);
    DBEdit7 = ui::edit("DBEdit7", Panel2, 216, 196, 119, true);
    Label31 = ui::label("Label31", QStringLiteral("TIPO DE SERVIÇO"), Panel2, 24, 224);
    // The service lookup. When CampoServico is off, it goes with Label31 and the TIPOSERVICO
    // column, and the Serviços page can be removed.
    DBLookupComboBox2 = new ui::DBLookupComboBox(QStringLiteral("DBLookupComboBox2"), Panel2);
    DBLookupComboBox2->setGeometry(24, 240, 313, 21);
    // Made after the last field, Salvar follows it in tab order.
    BitBtn5 = ui::button("BitBtn5", "&Salvar", "   Grava o registro", ui::Picture::Save, Panel2, 244, 280, 91, false);
    Label25 = ui::label("Label25", QStringLiteral("Ult. Alteração/Cadastro"), Panel2, 24, 275);
    // The text shown under Ult. Alteração/Cadastro is right-aligned and set in bold.
    DBText1 = new ui::DBText(QStringLiteral("DBText1"), Panel2);
    DBText1->setGeometry(24, 293, 113, 17);
    DBText1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = DBText1->font();
    bold.setBold(true);
    DBText1->setFont(bold);

    // Every field of the form, Edit6 included, passes its key to ui::enterMovesOn through its
    // member handler.
    ui::onKeyDown(Edit6, [this](int k) { return Edit6KeyDown(k); });
    ui::onKeyDown(DBEdit3, [this](int k) { return DBEdit3KeyDown(k); });
    ui::onKeyDown(DBEdit9, [this](int k) { return DBEdit9KeyDown(k); });
    ui::onKeyDown(DBEdit8, [this](int k) { return DBEdit8KeyDown(k); });
    ui::onKeyDown(DBEdit1, [this](int k) { return DBEdit1KeyDown(k); });
    ui::onKeyDown(DBLookupComboBox1, [this](int k) { return DBLookupComboBox1KeyDown(k); });
    ui::onKeyDown(DBEdit2, [this](int k) { return DBEdit2KeyDown(k); });
    ui::onKeyDown(DBEdit6, [this](int k) { return DBEdit6KeyDown(k); });
    ui::onKeyDown(DBEdit4, [this](int k) { return DBEdit4KeyDown(k); });
    ui::onKeyDown(DBEdit7, [this](int k) { return DBEdit7KeyDown(k); });
    ui::onKeyDown(DBLookupComboBox2, [this](int k) { return DBLookupComboBox2KeyDown(k); });
}

// Novo, Alterar, Cancelar and Excluir under the form; Salvar and the protocol editor's leaving.
void TF_Principal::buildVehicleButtons()
{
    // The panel sits under the form and ends at 393, like the grid's group box (4 + 389).
    Panel3 = ui::panel("Panel3", TabSheet1, 384, 336, 361, 57);
    // The mapping is by role, not by number: BitBtn1 is Novo, 2 Alterar, 6 Cancelar and 3 Excluir.
    const auto b = ui::recordButtons(Panel3, {"BitBtn1", "BitBtn2", "BitBtn6", "BitBtn3"},
                                     QStringLiteral("   Inclui um novo registro de veículo"));
    BitBtn1 = b.novo;
    BitBtn2 = b.alterar;
    BitBtn6 = b.cancelar;
    BitBtn3 = b.excluir;

    ui::onClick(this, BitBtn1, &TF_Principal::BitBtn1Click);
    ui::onClick(this, BitBtn2, &TF_Principal::BitBtn2Click);
    // Salvar is wired here although buildVehicleForm creates it. Unlike the Despachantes and
    // Serviços Salvar buttons, it gets no key handler.
    ui::onClick(this, BitBtn5, &TF_Principal::BitBtn5Click);
    ui::onClick(this, BitBtn6, &TF_Principal::BitBtn6Click);
    ui::onClick(this, BitBtn3, &TF_Principal::BitBtn3Click);
    // Edit6Exit throws when the text is not an integer. Like the handlers wired with connect, it
    // is run through ui::guard.
    ui::onExit(Edit6, [this] { ui::guard(this, [this] { Edit6Exit(); }); });
}

// Each handler returns ui::enterMovesOn's answer for its own control, which says whether the key
// was taken.
bool TF_Principal::Edit6KeyDown(int key) { return ui::enterMovesOn(Edit6, key); }
bool TF_Principal::DBEdit3KeyDown(int key) { return ui::enterMovesOn(DBEdit3, key); }
bool TF_Principal::DBEdit9KeyDown(int key) { return ui::enterMovesOn(DBEdit9, key); }
bool TF_Principal::DBEdit8KeyDown(int key) { return ui::enterMovesOn(DBEdit8, key); }
bool TF_Principal::DBEdit1KeyDown(int key) { return ui::enterMovesOn(DBEdit1, key); }
bool TF_Principal::DBLookupComboBox1KeyDown(int key) { return ui::enterMovesOn(DBLookupComboBox1, key); }
bool TF_Principal::DBEdit2KeyDown(int key) { return ui::enterMovesOn(DBEdit2, key); }
bool TF_Principal::DBEdit6KeyDown(int key) { return ui::enterMovesOn(DBEdit6, key); }
bool TF_Principal::DBEdit4KeyDown(int key) { return ui::enterMovesOn(DBEdit4, key); }
bool TF_Principal::DBEdit7KeyDown(int key) { return ui::enterMovesOn(DBEdit7, key); }
bool TF_Principal::DBLookupComboBox2KeyDown(int key) { return ui::enterMovesOn(DBLookupComboBox2, key); }
