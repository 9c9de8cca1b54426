// Adding, altering, saving, cancelling and deleting dispatcher offices and service types.
#include "app/U_Principal.h"
#include "data/U_DM.h"
#include "toolkit/Prompter.h"

namespace {
const QString kErroGravacao = QStringLiteral("Ocorreu um erro na gravação dos dados");
}

// Cancelar of a register tab. The shared rollback closes every dataset: the tab's own comes
// back, the vehicle query as it was, and the other register too, so that its grid and the
// vehicle form's list do not stay empty.
void TF_Principal::cancelRegister(db::Dataset& own, db::Dataset& other)
{
    TDM* dm = DM();
    const KeptVehicleQuery kept = dm->GuardarConsultaCarros();
    dm->IBTransaction1.rollback();
    openIfClosed({&own});
    dm->RestaurarConsultaCarros(kept);
    openIfClosed({&other});
}

// A save the engine refused: the rollback undoes all uncommitted work; the tab's own dataset
// stays closed, the other register comes back for the vehicle form's list.
void TF_Principal::registerSaveFailed(db::Dataset& other, const QString& reason)
{
    ui::message(this, kErroGravacao, reason); // the reason tells disk full from a conflict
    DM()->IBTransaction1.rollback();
    openIfClosed({&other});
}

// ---- Despachantes

void TF_Principal::TabSheet3Show() { openIfClosed({&DM()->IB_DESPACHANTES}); }

void TF_Principal::BitBtn11Click()
{
    db::Dataset& ds = DM()->IB_DESPACHANTES;
    openIfClosed({&ds});
    ds.append();
    DBEdit12->setFocus();
}

void TF_Principal::BitBtn12Click()
{
    db::Dataset& ds = DM()->IB_DESPACHANTES;
    openIfClosed({&ds});
    ds.edit(); // on an empty register: a new row
    DBEdit12->setFocus();
}

void TF_Principal::BitBtn15Click()
{
    TDM* dm = DM();
    db::Dataset& ds = dm->IB_DESPACHANTES;
    if (!ds.editing()) return;
    try {
        dm->IBDatabase1.file.verify(); // not into a file that is no longer the database
        ds.post();
        dm->IBTransaction1.commitRetaining();
        dm->IBDatabase1.file.verify();
        if (Configuracao.UmNovoAposSalvar == u"T") { // after an alteration as much as after a new office
            openIfClosed({&ds});
            ds.append();
            DBEdit12->setFocus();
        }
    } catch (const std::exception& e) {
        registerSaveFailed(dm->IB_SERVICOS, QString::fromStdString(e.what()));
    }
}

void TF_Principal::BitBtn13Click() { cancelRegister(DM()->IB_DESPACHANTES, DM()->IB_SERVICOS); }

void TF_Principal::BitBtn14Click()
{
    TDM* dm = DM();
    db::Dataset& ds = dm->IB_DESPACHANTES;
    if (!ds.isOpen()) return;
    if (!ui::confirm(this, QStringLiteral("Deseja Apagar este Despachante?"))) return;
    dm->IBDatabase1.file.verify();
    ds.deleteRow();
    dm->IBTransaction1.commitRetaining();
    dm->IBDatabase1.file.verify();
    ds.refresh();
}

bool TF_Principal::DBEdit12KeyDown(int key) { return enterMovesOn(DBEdit12, key); }
bool TF_Principal::DBEdit10KeyDown(int key) { return enterMovesOn(DBEdit10, key); }
bool TF_Principal::DBEdit11KeyDown(int key) { return enterMovesOn(DBEdit11, key); }
bool TF_Principal::BitBtn15KeyDown(int key) { return enterMovesOn(BitBtn15, key); }

// ---- Serviços

void TF_Principal::BitBtn17Click()
{
    db::Dataset& ds = DM()->IB_SERVICOS;
    openIfClosed({&ds});
    ds.append();
    DBEdit13->setFocus();
}

void TF_Principal::BitBtn18Click()
{
    db::Dataset& ds = DM()->IB_SERVICOS;
    openIfClosed({&ds});
    ds.edit(); // on an empty register: a new row
    DBEdit13->setFocus();
}

void TF_Principal::BitBtn16Click()
{
    TDM* dm = DM();
    db::Dataset& ds = dm->IB_SERVICOS;
    if (!ds.editing()) return;
    const bool isNew = ds.state() == db::State::Insert;
    try {
        dm->IBDatabase1.file.verify();
        ds.post();
        dm->IBTransaction1.commitRetaining();
        dm->IBDatabase1.file.verify();
        if (Configuracao.UmNovoAposSalvar == u"T" && isNew) { // not after an alteration
            openIfClosed({&ds});
            ds.append();
            DBEdit13->setFocus();
        }
    } catch (const std::exception& e) {
        registerSaveFailed(dm->IB_DESPACHANTES, QString::fromStdString(e.what()));
    }
}

void TF_Principal::BitBtn19Click() { cancelRegister(DM()->IB_SERVICOS, DM()->IB_DESPACHANTES); }

void TF_Principal::BitBtn20Click()
{
    TDM* dm = DM();
    db::Dataset& ds = dm->IB_SERVICOS;
    if (!ds.isOpen()) return;
    if (!ui::confirm(this, QStringLiteral("Deseja Apagar este Serviço?"))) return;
    dm->IBDatabase1.file.verify();
    ds.deleteRow();
    dm->IBTransaction1.commitRetaining(); // nothing is read again
    dm->IBDatabase1.file.verify();
}

bool TF_Principal::DBEdit13KeyDown(int key) { return enterMovesOn(DBEdit13, key); }
bool TF_Principal::BitBtn16KeyDown(int key) { return enterMovesOn(BitBtn16, key); }
