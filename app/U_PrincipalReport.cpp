// The Veículos tab's Relatório button: the vehicle listing in its preview.
#include "app/QX.h"
#include "app/U_Principal.h"
#include "data/U_DM.h"
#include "toolkit/Preview.h"
#include "toolkit/Prompter.h"
#include "windows/UR_RelatorioCARROS.h"
#include "toolkit/Form.h"

void TF_Principal::connectRelatorio()
{
    ui::onClick(this, BitBtn8, &TF_Principal::BitBtn8Click);
}

// The preview resolves each dataset name the report asks for by searching four datasets of the
// data module. A name outside those four gives nullptr. The connection is recovered before the
// preview opens.
void TF_Principal::BitBtn8Click()
{
    recoverConnection();
    TDM* dm = DM();
    report::preview(m_program.FR_RelatorioCARROS->QuickRep1,
                    [dm](const QString& name) -> db::Dataset* {
                        for (db::Dataset* ds : {&dm->IB_CARROS, &dm->IB_DESPACHANTES, &dm->IB_SERVICOS, &dm->IB_GERAIS})
                            if (ds->name() == name) return ds;
                        return nullptr;
                    },
                    this);
}
