// The Veículos tab's search, the ordering by a click on a column title, and the date filter.
#include "app/QX.h"
#include "app/U_Principal.h"
#include "data/Pesquisa.h"
#include "data/U_DM.h"
#include "toolkit/Prompter.h"
#include "windows/U_Filtros.h"

// Each of the three handlers runs through ui::guard with this window. The title click passes on
// only the field name and drops the column index.
void TF_Principal::connectPesquisa()
{
    connect(BitBtn4, &QPushButton::clicked, this, [this] { ui::guard(this, [this] { BitBtn4Click(); }); });
    connect(BitBtn7, &QPushButton::clicked, this, [this] { ui::guard(this, [this] { BitBtn7Click(); }); });
    connect(DBGrid1, &ui::DBGrid::titleClick, this,
            [this](int, const QString& field) { ui::guard(this, [&] { DBGrid1TitleClick(field); }); });
}

void TF_Principal::BitBtn4Click()
{
    db::Dataset& carros = DM()->IB_CARROS;
    // The ordering is read from the text of the query now running, so whichever query is built
    // below keeps the grid's current order.
    const QString ordem = pesquisa::OrdemAtual(carros.selectText()); // before anything is asked
    const QString column = ComboBox1->currentText();
    QString typed;
    ui::inputQuery(this, QStringLiteral("Pesquisa por ") + column, QStringLiteral("Informe os dados para pesquisa:"),
                   typed);
    const QString term = pesquisa::termoDigitado(typed);
    const QString trimmed = pesquisa::trimControl(term);
    // The term goes to the column query untrimmed; its trimmed form only picks the case. Empty
    // text applies nothing, text that trims to "*" lists every vehicle, and anything else searches
    // the column chosen in ComboBox1.
    if (!trimmed.isEmpty() && trimmed != u"*") pesquisa::aplicar(carros, pesquisa::consultaPorColuna(column, term, ordem));
    if (trimmed == u"*") pesquisa::aplicar(carros, pesquisa::consultaTodos(ordem));
    // A search without a match leaves the grid closed.
    if (carros.recordCount() == 0) carros.close();
}

// Label32 holds the field of the previous click, and DBGrid1->Tag holds 1 while that order is
// descending. Clicking NOME twice, starting from Tag 0, gives descending and then ascending again.
// A click on a different field is always ascending.
void TF_Principal::DBGrid1TitleClick(const QString& field)
{
    GroupBox1->setTitle(QStringLiteral("Por ordem de ") + field);
    const ConsultaCarros kept = DM()->GuardarConsultaCarros();
    ListBox1->clear();
    ListBox1->addItems(kept.values);
    QString text;
    for (const QString& l : kept.sql) text += l + QStringLiteral("\r\n");
    // The kept query's lines are joined with CRLF so that semOrdem works on a single text. The new
    // order line is then appended to what it returns.
    const QString restriction = pesquisa::semOrdem(text);
    // Only an open query is rebuilt. A closed one is left as it was, although its field still
    // becomes Label32's.
    if (kept.open) {
        const bool descending = field == Label32->text() && DBGrid1->Tag == 0;
        DBGrid1->Tag = descending ? 1 : 0;
        DM()->RestaurarConsultaCarros(kept, pesquisa::linhasDeTexto(restriction + pesquisa::linhaOrdem(field, descending)));
    }
    Label32->setText(field);
}

void TF_Principal::BitBtn7Click() { ui::showModal(m_program.F_Filtros.get()); }
