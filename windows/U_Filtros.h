#pragma once
// The date-range filter: restricts the vehicle grid to the vehicles whose protocol, entry
// or record date lies in a closed range, keeping the grid's ordering.
#include "toolkit/MaskEdit.h"
#include "toolkit/Widgets.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>

#include <functional>

namespace db {
class Dataset;
}

class TF_Filtros : public QDialog {
    Q_OBJECT
public:
    explicit TF_Filtros(db::Dataset* carros, QWidget* parent = nullptr);

    // Run before OK reads the vehicles: brings a connection lost while the window was open back.
    std::function<void()> recoverConnection;

    QGroupBox *GB1, *GB2, *GB3;
    QCheckBox *CB1, *CB2, *CB3;
    QLabel *label4, *Label1, *Label2, *Label3, *Label5, *Label6;
    ui::MaskEdit *MaskEdit3, *MaskEdit4, *MaskEdit1, *MaskEdit2, *MaskEdit5, *MaskEdit6;
    ui::BitBtn* BitBtn1; // OK

    void CB1Click() { boxClicked(0); }
    void CB2Click() { boxClicked(1); }
    void CB3Click() { boxClicked(2); }
    void BitBtn1Click();

private:
    struct Filter {
        QCheckBox* box;
        QLabel *fromLabel, *toLabel;
        ui::MaskEdit *from, *to;
        QString column;
    };
    void boxClicked(int i);
    Filter m_filters[3];
    db::Dataset* m_carros;
};
