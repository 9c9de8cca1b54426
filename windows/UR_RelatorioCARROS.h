#pragma once
// The report form: holds the vehicle listing's definition and is never shown itself.
#include "toolkit/Report.h"

#include <QObject>

class TFR_RelatorioCARROS : public QObject {
    Q_OBJECT
public:
    explicit TFR_RelatorioCARROS(QObject* parent = nullptr);

    // One line per vehicle of IB_CARROS, in its order, on A4 landscape.
    report::Definition QuickRep1;
};
