// The Veículos tab's search, the ordering by a click on a column title, and the date filter.
#include "app/QX.h"
#include "app/U_Principal.h"
#include "data/VehicleQuery.h"
#include "data/U_DM.h"
#include "toolkit/Prompter.h"
#include "windows/U_Filtros.h"
#include "toolkit/Form.h"

void TF_Principal::connectPesquisa()
{
    ui::onClick(this, BitBtn4, &TF_Principal::BitBtn4Click);
    ui::onClick(this, BitBtn7, &TF_Principal::BitBtn7Click);
    connect(DBGrid1, &ui::DBGrid::titleClick, this,
            [this](int, const QString& field) { ui::guard(this, [&] { DBGrid1TitleClick(field); }); });
}

void TF_Principal::BitBtn4Click()
{
    recoverConnection();
    db::Dataset& carros = DM()->IB_CARROS;
    const QString order = vehiclequery::OrdemAtual(carros.selectText()); // before anything is asked
    const QString column = ComboBox1->currentText();
    QString typed;
    ui::inputQuery(this, QStringLiteral("Pesquisa por ") + column, QStringLiteral("Informe os dados para pesquisa:"),
                   typed);
    const QString term = vehiclequery::typedTerm(typed);
    const QString trimmed = vehiclequery::trimControl(term);
    if (!trimmed.isEmpty() && trimmed != u"*") vehiclequery::apply(carros, vehiclequery::byColumn(column, term, order));
    if (trimmed == u"*") vehiclequery::apply(carros, vehiclequery::everything(order));
    // A search without a match leaves the grid closed (an empty result is known at its opening:
    // the server's count of a longer one is not waited for).
    if (carros.rowCount() == 0) carros.close();
}

void TF_Principal::DBGrid1TitleClick(const QString& field)
{
    recoverConnection();
    GroupBox1->setTitle(QStringLiteral("Por ordem de ") + field);
    const KeptVehicleQuery kept = DM()->GuardarConsultaCarros();
    ListBox1->clear();
    ListBox1->addItems(kept.values);
    if (kept.open) {
        const bool descending = field == Label32->text() && DBGrid1->Tag == 0;
        DBGrid1->Tag = descending ? 1 : 0;
        DM()->RestaurarConsultaCarros(kept, vehiclequery::orderedBy(kept.sql, field, descending));
    }
    Label32->setText(field);
}

void TF_Principal::BitBtn7Click()
{
    recoverConnection();
    ui::showModal(m_program.F_Filtros.get());
}
