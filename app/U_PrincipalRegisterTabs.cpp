// The Despachantes and Serviços tabs: a grid and a record form each.
#include "app/U_Principal.h"
#include "toolkit/Form.h"
#include "toolkit/Prompter.h"

namespace {
// Enter on a focused button presses it before any key handler of the window sees the key.
void onButtonKeyDown(TF_Principal* w, QWidget* b, bool (TF_Principal::*handler)(int))
{
    // Return and Enter give false without reaching the member handler, so the button's own press
    // takes them. Any other key goes through the pointer to member, and its result says whether
    // the key was taken.
    ui::onKeyDown(b, [w, handler](int k) { return k != Qt::Key_Return && k != Qt::Key_Enter && (w->*handler)(k); });
}
} // namespace

// The tab is laid out as a grid on the left and a record form on the right, with the record
// buttons under the form; the handlers are wired last, once every control exists.
void TF_Principal::buildDespachantes()
{
    TabSheet3 = ui::page(PageControl1, "TabSheet3", "Despachantes",
                         QStringLiteral("   Cadastra e/ou consulta escritórios de Despachantes"));
    // The group box spans 4 to 393 vertically. The form panel (8 + 327 = 335) and the button panel
    // (336 + 57 = 393) stack to the same bottom edge.
    GroupBox3 = ui::groupBox("GroupBox3", TabSheet3, 8, 4, 369, 389);
    DBGrid2 = new ui::DBGrid(QStringLiteral("DBGrid2"), GroupBox3);
    DBGrid2->setGeometry(8, 16, 353, 361);

    Panel4 = ui::panel("Panel4", TabSheet3, 384, 8, 361, 327);
    Label29 = ui::label("Label29", "CODIGO", Panel4, 24, 16);
    DBEdit12 = ui::edit("DBEdit12", Panel4, 24, 32, 56, false);
    Label27 = ui::label("Label27", "DESPACHANTE", Panel4, 24, 64);
    DBEdit10 = ui::edit("DBEdit10", Panel4, 24, 80, 313, true);
    Label28 = ui::label("Label28", "TELEFONE", Panel4, 24, 112);
    DBEdit11 = ui::edit("DBEdit11", Panel4, 24, 128, 129, false);
    // Salvar sits in the form itself, level with the TELEFONE edit at 128, rather than among the
    // record buttons.
    BitBtn15 = ui::button("BitBtn15", "&Salvar", "   Grava o registro", ui::Picture::Save, Panel4, 250, 124, 86, false);

    Panel5 = ui::panel("Panel5", TabSheet3, 384, 336, 361, 57);
    // recordButtons hands the four buttons back by role, in the order of the names given: BitBtn11
    // is Novo, 12 Alterar, 13 Cancelar and 14 Excluir.
    const auto b = ui::recordButtons(Panel5, {"BitBtn11", "BitBtn12", "BitBtn13", "BitBtn14"},
                                     QStringLiteral("   Inclui um novo registro de de despachante"));
    BitBtn11 = b.novo;
    BitBtn12 = b.alterar;
    BitBtn13 = b.cancelar;
    BitBtn14 = b.excluir;

    DBGrid2->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid2->setTabKeyNavigation(true); // Tab moves between the columns
    // The page's show handler runs whenever the tab widget's current page becomes TabSheet3. The
    // Serviços page gets no such hook.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (TabSheet3 && PageControl1->widget(index) == TabSheet3) ui::guard(this, [this] { TabSheet3Show(); });
    });
    ui::onClick(this, BitBtn11, &TF_Principal::BitBtn11Click);
    ui::onClick(this, BitBtn12, &TF_Principal::BitBtn12Click);
    ui::onClick(this, BitBtn15, &TF_Principal::BitBtn15Click);
    ui::onClick(this, BitBtn13, &TF_Principal::BitBtn13Click);
    ui::onClick(this, BitBtn14, &TF_Principal::BitBtn14Click);
    // Each edit's key goes to its member handler, which lets ui::enterMovesOn act on that edit.
    ui::onKeyDown(DBEdit12, [this](int k) { return DBEdit12KeyDown(k); });
    ui::onKeyDown(DBEdit10, [this](int k) { return DBEdit10KeyDown(k); });
    ui::onKeyDown(DBEdit11, [this](int k) { return DBEdit11KeyDown(k); });
    // The Salvar button goes through onButtonKeyDown instead, so Enter presses it rather than
    // moving on.
    onButtonKeyDown(this, BitBtn15, &TF_Principal::BitBtn15KeyDown);
}

// This has the same layout as the Despachantes tab, with a single DESCRIÇÃO edit in the form.
void TF_Principal::buildServicos()
{
    TabSheet4 = ui::page(PageControl1, "TabSheet4", QStringLiteral("Serviços"),
                         QStringLiteral("   Cadastra e/ou consulta escritórios de Serviços"));
    GroupBox4 = ui::groupBox("GroupBox4", TabSheet4, 8, 4, 369, 389);
    DBGrid3 = new ui::DBGrid(QStringLiteral("DBGrid3"), GroupBox4);
    DBGrid3->setGeometry(8, 16, 353, 361);

    Panel6 = ui::panel("Panel6", TabSheet4, 384, 8, 361, 327);
    Label30 = ui::label("Label30", QStringLiteral("DESCRIÇÃO DO SERVIÇO"), Panel6, 24, 16);
    DBEdit13 = ui::edit("DBEdit13", Panel6, 24, 32, 313, true);
    // Salvar sits just below the description edit, at 64 against the edit's 32.
    BitBtn16 = ui::button("BitBtn16", "&Salvar", "   Grava o registro", ui::Picture::Save, Panel6, 252, 64, 86, false);

    Panel7 = ui::panel("Panel7", TabSheet4, 384, 336, 361, 57);
    // The names map by role: BitBtn17 is Novo, 18 Alterar, 19 Cancelar and 20 Excluir.
    const auto b = ui::recordButtons(Panel7, {"BitBtn17", "BitBtn18", "BitBtn19", "BitBtn20"},
                                     QStringLiteral("   Inclui um novo serviço"));
    BitBtn17 = b.novo;
    BitBtn18 = b.alterar;
    BitBtn19 = b.cancelar;
    BitBtn20 = b.excluir;

    DBGrid3->setSelectionBehavior(QAbstractItemView::SelectItems);
    DBGrid3->setTabKeyNavigation(true); // Tab moves between the cells
    DBGrid3->setCellEditing(true, true); // capitals, as in the description's own edit
    ui::onClick(this, BitBtn17, &TF_Principal::BitBtn17Click);
    ui::onClick(this, BitBtn18, &TF_Principal::BitBtn18Click);
    ui::onClick(this, BitBtn16, &TF_Principal::BitBtn16Click);
    ui::onClick(this, BitBtn19, &TF_Principal::BitBtn19Click);
    ui::onClick(this, BitBtn20, &TF_Principal::BitBtn20Click);
    ui::onKeyDown(DBEdit13, [this](int k) { return DBEdit13KeyDown(k); });
    onButtonKeyDown(this, BitBtn16, &TF_Principal::BitBtn16KeyDown);
}
