// The Despachantes and Serviços tabs' record buttons: the window's part (the focus, the boxes);
// the data's part is the register flows of the data module.
#include "app/U_Principal.h"
#include "data/RecordFlows.h"
#include "toolkit/Prompter.h"

// A save the engine refused: the reason tells disk full from a conflict or a lost connection.
void TF_Principal::saveFailed(const QString& reason)
{
    ui::message(this, QStringLiteral("Ocorreu um erro na gravação dos dados"), reason);
}

flows::SaveOutcome TF_Principal::registerSaveOutcome()
{
    flows::SaveOutcome outcome;
    // The reason tells disk full from a conflict, and where the typed values are.
    outcome.failed = [this](const QString& detail) { saveFailed(detail); };
    outcome.stored = [this](const QString& text, const QString& reason) { ui::message(this, text, reason); };
    return outcome;
}

// A record whose save failed while the server was away is settled before anything else:
// true when the action goes on.
bool TF_Principal::registerUnsavedSettled(flows::RegisterFlows& flows)
{
    return !flows.hasUnsaved() || flows.settleUnsaved(registerSaveOutcome()) != flows::RegisterFlows::Saved::Failed;
}

// ---- Despachantes

void TF_Principal::TabSheet3Show()
{
    recoverConnection();
    m_offices->show();
}

void TF_Principal::BitBtn11Click()
{
    recoverConnection();
    if (registerUnsavedSettled(*m_offices)) m_offices->startNew();
    DBEdit12->setFocus();
}

void TF_Principal::BitBtn12Click()
{
    recoverConnection();
    if (registerUnsavedSettled(*m_offices)) m_offices->startAlter();
    DBEdit12->setFocus();
}

void TF_Principal::BitBtn15Click()
{
    recoverConnection();
    // A new office follows after an alteration as much as after a new office.
    const bool next = Configuracao::on(Configuracao.UmNovoAposSalvar);
    const auto saved = m_offices->save(next, next, registerSaveOutcome());
    if (saved == flows::RegisterFlows::Saved::NextStarted) DBEdit12->setFocus();
}

void TF_Principal::BitBtn13Click()
{
    recoverConnection();
    m_offices->cancel();
}

void TF_Principal::BitBtn14Click()
{
    recoverConnection();
    if (!m_offices->canRemove()) return;
    if (!ui::confirm(this, QStringLiteral("Deseja Apagar este Despachante?"))) return;
    m_offices->remove(true);
}

bool TF_Principal::DBEdit12KeyDown(int key) { return ui::enterMovesOn(DBEdit12, key); }
bool TF_Principal::DBEdit10KeyDown(int key) { return ui::enterMovesOn(DBEdit10, key); }
bool TF_Principal::DBEdit11KeyDown(int key) { return ui::enterMovesOn(DBEdit11, key); }
bool TF_Principal::BitBtn15KeyDown(int key) { return ui::enterMovesOn(BitBtn15, key); }

// ---- Serviços

void TF_Principal::BitBtn17Click()
{
    recoverConnection();
    if (registerUnsavedSettled(*m_services)) m_services->startNew();
    DBEdit13->setFocus();
}

void TF_Principal::BitBtn18Click()
{
    recoverConnection();
    if (registerUnsavedSettled(*m_services)) m_services->startAlter();
    DBEdit13->setFocus();
}

void TF_Principal::BitBtn16Click()
{
    recoverConnection();
    // Not after an alteration.
    const bool next = Configuracao::on(Configuracao.UmNovoAposSalvar);
    const auto saved = m_services->save(next, false, registerSaveOutcome());
    if (saved == flows::RegisterFlows::Saved::NextStarted) DBEdit13->setFocus();
}

void TF_Principal::BitBtn19Click()
{
    recoverConnection();
    m_services->cancel();
}

void TF_Principal::BitBtn20Click()
{
    recoverConnection();
    if (!m_services->canRemove()) return;
    if (!ui::confirm(this, QStringLiteral("Deseja Apagar este Serviço?"))) return;
    m_services->remove(false); // nothing is read again
}

bool TF_Principal::DBEdit13KeyDown(int key) { return ui::enterMovesOn(DBEdit13, key); }
bool TF_Principal::BitBtn16KeyDown(int key) { return ui::enterMovesOn(BitBtn16, key); }
