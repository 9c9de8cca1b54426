// The Veículos tab's record buttons: the window's part of adding, altering, saving, cancelling
// and deleting vehicles (the protocol editor, the focus, the boxes); the data's part is the
// vehicle flows of the data module.
#include "app/U_Principal.h"
#include "common/Clock.h"
#include "data/RecordFlows.h"
#include "toolkit/Prompter.h"

void TF_Principal::showProtocolField()
{
    const bool saving = m_saving;
    m_saving = true; // hiding the protocol editor is no leaving it
    Edit6->hide();
    DBEdit3->show();
    m_saving = saving;
}

void TF_Principal::startNewVehicle()
{
    const bool automatic = Configuracao::on(Configuracao.ProtocoloAutomatico);
    m_vehicles->startNew(automatic, [this, automatic](qint64 proposed) {
        if (automatic) {
            DBEdit3->hide();
            Edit6->show();
            m_proposedProtocol = proposed;
            Edit6->setText(QString::number(proposed));
        } else {
            DBEdit3->show();
            Edit6->hide();
        }
    });
    (automatic ? static_cast<QWidget*>(DBEdit9) : DBEdit3)->setFocus();
}

flows::VehicleFlows::SaveSteps TF_Principal::vehicleSaveSteps()
{
    flows::VehicleFlows::SaveSteps steps;
    steps.protocolDrawn = [this](int n) {
        Edit6->setText(QString::number(n));
        showProtocolField();
    };
    steps.startNew = [this] { startNewVehicle(); };
    steps.outcome.failed = [this](const QString& detail) {
        m_saving = false;
        saveFailed(detail); // the reason, and where the typed values are
    };
    steps.outcome.stored = [this](const QString& text, const QString& reason) { ui::message(this, text, reason); };
    return steps;
}

// A record whose save failed while the server was away is settled before anything else:
// true when the action goes on.
bool TF_Principal::vehicleUnsavedSettled()
{
    if (!m_vehicles->hasUnsaved()) return true;
    m_saving = true;
    const auto settled = m_vehicles->settleUnsaved(vehicleSaveSteps());
    m_saving = false;
    return settled != flows::VehicleFlows::Saved::Failed;
}

void TF_Principal::BitBtn1Click()
{
    recoverConnection();
    if (vehicleUnsavedSettled()) startNewVehicle();
}

void TF_Principal::BitBtn2Click()
{
    recoverConnection();
    if (!vehicleUnsavedSettled()) return;
    m_vehicles->startAlter();
    if (Edit6->isVisible()) showProtocolField(); // left shown by a new record that ended some other way
    DBEdit3->setFocus();
}

void TF_Principal::BitBtn5Click()
{
    recoverConnection();
    m_saving = true; // the save's own focus changes are no leaving the protocol editor
    m_vehicles->save(Configuracao, Clock::instance().today(), vehicleSaveSteps());
    m_saving = false;
}

void TF_Principal::BitBtn6Click()
{
    recoverConnection();
    m_vehicles->cancel(Configuracao::on(Configuracao.ProtocoloAutomatico), [this] { showProtocolField(); });
}

void TF_Principal::BitBtn3Click()
{
    recoverConnection();
    if (!m_vehicles->canRemove()) return;
    if (!ui::confirm(this, QStringLiteral("Deseja Apagar este Cliente?"))) return;
    m_vehicles->remove();
}

void TF_Principal::Edit6Exit()
{
    if (m_saving) return;
    recoverConnection();
    bool ok = false;
    const qint64 v = Edit6->text().trimmed().toLongLong(&ok);
    if (!ok) throw std::runtime_error(QStringLiteral("'%1' não é um valor inteiro válido").arg(Edit6->text()).toStdString());
    if (v == m_proposedProtocol) return;
    if (!ui::confirm(this, QStringLiteral("Deseja que o novo valor seja assumido\rcomo BASE para os  NOVOS protocolos ?")))
        return;
    if (DM()->IB_CARROS.state() == db::State::Insert && Configuracao::on(Configuracao.ProtocoloAutomatico)) {
        m_vehicles->rebase(v);
        m_proposedProtocol = 0;
    }
}
