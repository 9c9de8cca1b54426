/*
 * The filter dialog: three group boxes, each with a checkbox and a pair of date fields for one
 * date column of the vehicle dataset. Checking one box unchecks the other two and enables only its
 * own fields. OK applies the checked date range as a query on the dataset, keeping the current
 * order. It then resets that box and its dates and accepts the dialog. A failure leaves the dialog
 * open with a message.
 */
#include "windows/U_Filtros.h"

#include "data/Dataset.h"
#include "data/VehicleQuery.h"
#include "toolkit/Form.h"
#include "toolkit/Prompter.h"

#include <algorithm>

namespace {

QLabel* caption(const QString& name, const QString& text, QWidget* parent, int x, int y)
{
    // Captions start disabled and are enabled only with their box's checkbox.
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(x, y);
    l->adjustSize();
    l->setEnabled(false);
    return l;
}

ui::MaskEdit* dateField(const QString& name, QWidget* parent, int x, int y)
{
    auto* e = new ui::MaskEdit(name, parent);
    // Date fields also start disabled, so a date can be entered only once its box is checked.
    e->setGeometry(x, y, 103, 21);
    e->setEnabled(false);
    return e;
}

QCheckBox* check(const QString& name, const QString& text, QWidget* parent, int x, int y, int w)
{
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    // Wide enough for its caption in the fonts this system has.
    c->setGeometry(x, y, std::max(w, c->sizeHint().width()), 17);
    return c;
}

} // namespace

TF_Filtros::TF_Filtros(db::Dataset* carros, QWidget* parent) : QDialog(parent), m_carros(carros)
{
    ui::fixedWindow(this, QStringLiteral("F_Filtros"), QStringLiteral("Filtros"), 281, 355, ui::TitleButtons::Close);

    // Created in tab order.
    GB1 = ui::groupBox(QStringLiteral("GB1"), this, 8, 8, 265, 89);
    CB1 = check(QStringLiteral("CB1"), QStringLiteral("Por data do PROTOCOLO"), GB1, 16, 16, 145);
    label4 = caption(QStringLiteral("label4"), QStringLiteral("De"), GB1, 16, 40);
    Label1 = caption(QStringLiteral("Label1"), QStringLiteral("Até"), GB1, 144, 40);
    MaskEdit3 = dateField(QStringLiteral("MaskEdit3"), GB1, 16, 56);
    MaskEdit4 = dateField(QStringLiteral("MaskEdit4"), GB1, 144, 56);

    GB2 = ui::groupBox(QStringLiteral("GB2"), this, 8, 104, 265, 97);
    CB2 = check(QStringLiteral("CB2"), QStringLiteral("Por data do LANÇAMENTO"), GB2, 16, 24, 185);
    Label2 = caption(QStringLiteral("Label2"), QStringLiteral("De"), GB2, 16, 48);
    Label3 = caption(QStringLiteral("Label3"), QStringLiteral("Até"), GB2, 144, 48);
    MaskEdit1 = dateField(QStringLiteral("MaskEdit1"), GB2, 16, 64);
    MaskEdit2 = dateField(QStringLiteral("MaskEdit2"), GB2, 144, 64);

    GB3 = ui::groupBox(QStringLiteral("GB3"), this, 8, 208, 265, 97);
    CB3 = check(QStringLiteral("CB3"), QStringLiteral("Por data do CADASTRO/ALTERAÇÃO"), GB3, 16, 24, 217);
    Label5 = caption(QStringLiteral("Label5"), QStringLiteral("De"), GB3, 16, 48);
    Label6 = caption(QStringLiteral("Label6"), QStringLiteral("Até"), GB3, 144, 48);
    MaskEdit5 = dateField(QStringLiteral("MaskEdit5"), GB3, 16, 64);
    MaskEdit6 = dateField(QStringLiteral("MaskEdit6"), GB3, 144, 64);

    BitBtn1 = new ui::BitBtn(QStringLiteral("BitBtn1"), QStringLiteral("OK"), this);
    BitBtn1->setGeometry(176, 320, 96, 25);

    // Each entry ties a checkbox to its two captions, its two date fields and the column its range
    // filters on.
    m_filters[0] = {CB1, label4, Label1, MaskEdit3, MaskEdit4, QStringLiteral("DATA_PROTOCOLO")};
    m_filters[1] = {CB2, Label2, Label3, MaskEdit1, MaskEdit2, QStringLiteral("DATA")};
    m_filters[2] = {CB3, Label5, Label6, MaskEdit5, MaskEdit6, QStringLiteral("DATACADASTRO")};

    // toggled comes only on a change of state, whoever makes it.
    connect(CB1, &QCheckBox::toggled, this, &TF_Filtros::CB1Click);
    connect(CB2, &QCheckBox::toggled, this, &TF_Filtros::CB2Click);
    connect(CB3, &QCheckBox::toggled, this, &TF_Filtros::CB3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TF_Filtros::BitBtn1Click);
}

void TF_Filtros::boxClicked(int i)
{
    const Filter& f = m_filters[i];
    const bool on = f.box->isChecked();
    // Unchecking the others fires their toggled signals, which disables their fields, so at most
    // one range is enabled at a time.
    if (on)
        for (int j = 0; j < 3; ++j)
            if (j != i) m_filters[j].box->setChecked(false);
    // The two fields and their captions follow the box's state, whether the box was just checked
    // or unchecked.
    for (QWidget* w : {static_cast<QWidget*>(f.from), static_cast<QWidget*>(f.to), static_cast<QWidget*>(f.fromLabel),
                       static_cast<QWidget*>(f.toLabel)})
        w->setEnabled(on);
}

void TF_Filtros::BitBtn1Click()
{
    // The hook is optional; with none set, the query runs on the connection as it is.
    if (recoverConnection) recoverConnection();
    // The current order is read once from the dataset's select text, so the filtered query keeps
    // the listing's order.
    const QString ordem = vehiclequery::OrdemAtual(m_carros->selectText());
    try {
        for (const Filter& f : m_filters) {
            if (!f.box->isChecked()) continue;
            // If byDates or apply throws, the loop stops at once: this box stays checked with its
            // dates, and the dialog is not accepted.
            vehiclequery::apply(*m_carros, vehiclequery::byDates(f.column, f.from->maskedText(), f.to->maskedText(), ordem));
            // Unchecking fires toggled, which disables the fields again before they are cleared.
            f.box->setChecked(false);
            f.from->clearDate();
            f.to->clearDate();
        }
        // Reached only when no filter threw, including when no box was checked at all.
        accept();
    } catch (const std::exception&) {
        ui::message(this, QStringLiteral("Erro de filtro... confira as datas informadas"));
    }
}
