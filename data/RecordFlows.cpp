#include "data/RecordFlows.h"

namespace flows {

void openIfClosed(std::initializer_list<db::Dataset*> datasets)
{
    for (db::Dataset* ds : datasets)
        if (!ds->isOpen()) ds->open();
}

void commitChange(TDM& dm, const std::function<void()>& change)
{
    dm.IBDatabase1.file.verify(); // not into a file that is no longer the database
    change();
    dm.IBTransaction1.commitRetaining();
    dm.IBDatabase1.file.verify();
}

// ---- vehicles

qint64 VehicleFlows::startNew(bool automatic, const std::function<void(qint64)>& showProposed)
{
    openIfClosed({&m_dm.IB_DESPACHANTES, &m_dm.IB_SERVICOS, &m_dm.IB_CARROS});
    // Only shown in advance: saving draws the number from the counter again.
    const qint64 proposed = automatic ? m_dm.readCounter() + 1 : 0; // past the last protocol too: the save says so
    if (showProposed) showProposed(proposed);
    m_dm.IB_CARROS.append();
    return proposed;
}

void VehicleFlows::startAlter()
{
    openIfClosed({&m_dm.IB_DESPACHANTES, &m_dm.IB_CARROS, &m_dm.IB_SERVICOS});
    m_dm.IB_CARROS.edit(); // on an empty register: a new record, without the protocol editor
}

namespace {
// What a lookup list shows for a value: the value itself when the list holds an entry with
// that key, else nothing (a list whose dataset is closed holds none).
QString shownByList(const db::Dataset& list, const QString& keyField, const QString& value)
{
    if (value.isEmpty() || !list.isOpen()) return {};
    const int key = list.fieldByName(keyField)->index();
    for (int r = 0; r < list.rowCount(); ++r)
        if (list.valueAt(r, key).asText() == value) return value;
    return {};
}
} // namespace

VehicleFlows::Saved VehicleFlows::save(const Configuracao& options, const QDate& today, const SaveSteps& steps)
{
    db::Dataset& carros = m_dm.IB_CARROS;
    const KeptVehicleQuery kept = m_dm.GuardarConsultaCarros();
    const bool isNew = carros.state() == db::State::Insert;
    if (carros.state() == db::State::Edit) m_rememberedRow = carros.currentRow();
    if (!carros.editing()) return Saved::Nothing;

    try {
        if (isNew && Configuracao::on(options.ProtocoloAutomatico)) {
            const int n = m_dm.drawNextProtocol(); // written and committed before the vehicle
            if (steps.protocolDrawn) steps.protocolDrawn(n);
            m_dm.IB_CARROSPROTOCOLO->setAsInteger(n);
        }
        // The lists show what they hold only while open: an alteration typed after a
        // Cancelar finds them closed, and must not lose its office or service for that.
        openIfClosed({&m_dm.IB_DESPACHANTES, &m_dm.IB_SERVICOS});
        m_dm.IB_DESPACHANTES.fetchAll();
        m_dm.IB_SERVICOS.fetchAll();
        m_dm.IB_CARROSTIPOSERVICO->setAsString(
            shownByList(m_dm.IB_SERVICOS, QStringLiteral("SERVICO"), m_dm.IB_CARROSTIPOSERVICO->asString()));
        m_dm.IB_CARROSESCRITORIO->setAsString(
            shownByList(m_dm.IB_DESPACHANTES, QStringLiteral("CODIGO"), m_dm.IB_CARROSESCRITORIO->asString()));
        m_dm.IB_CARROSDATACADASTRO->setAsDate(today);
        commitChange(m_dm, [&] { carros.post(); });
        m_dm.RestaurarConsultaCarros(kept);
        if (!isNew) {
            if (carros.isOpen()) carros.setCurrentRow(m_rememberedRow);
        } else if (Configuracao::on(options.UmNovoAposSalvar)) {
            if (steps.startAnother) steps.startAnother();
        } else if (Configuracao::off(options.UmNovoAposSalvar)) {
            carros.last();
        }
    } catch (const std::exception& e) {
        if (steps.failed) steps.failed(QString::fromStdString(e.what()));
        m_dm.IBTransaction1.rollback();
        // The rollback closed the registers too: their tabs and the form's lists come back.
        // Where the database cannot be reached they stay empty; the failure box said why.
        try {
            openIfClosed({&m_dm.IB_DESPACHANTES, &m_dm.IB_SERVICOS});
        } catch (const std::exception&) {
        }
        return Saved::Failed;
    }
    return isNew ? Saved::New : Saved::Altered;
}

void VehicleFlows::cancel(bool automatic, const std::function<void()>& beforeRollback)
{
    db::Dataset& carros = m_dm.IB_CARROS;
    if (carros.state() == db::State::Edit) m_rememberedRow = carros.currentRow();
    const bool isNew = carros.state() == db::State::Insert;
    const KeptVehicleQuery kept = m_dm.GuardarConsultaCarros();
    if (isNew && automatic && beforeRollback) beforeRollback();
    m_dm.IBTransaction1.rollback();
    m_dm.RestaurarConsultaCarros(kept);
    // The rollback closed the registers too: no grid or list of theirs stays empty.
    openIfClosed({&m_dm.IB_DESPACHANTES, &m_dm.IB_SERVICOS});
    if (!carros.isOpen()) return;
    if (isNew) carros.last();
    else carros.setCurrentRow(m_rememberedRow);
}

void VehicleFlows::remove()
{
    db::Dataset& carros = m_dm.IB_CARROS;
    commitChange(m_dm, [&] { carros.deleteRow(); });
    carros.refresh();
}

void VehicleFlows::rebase(qint64 v) { m_dm.rebaseCounter(v); }

// ---- registers

void RegisterFlows::startNew()
{
    openIfClosed({&m_own});
    m_own.append();
}

void RegisterFlows::startAlter()
{
    openIfClosed({&m_own});
    m_own.edit(); // on an empty register: a new row
}

RegisterFlows::Saved RegisterFlows::save(bool nextAfterNew, bool nextAfterAlter,
                                         const std::function<void(const QString&)>& failed)
{
    if (!m_own.editing()) return Saved::Nothing;
    const bool isNew = m_own.state() == db::State::Insert;
    try {
        commitChange(m_dm, [&] { m_own.post(); });
        if (isNew ? nextAfterNew : nextAfterAlter) {
            openIfClosed({&m_own});
            m_own.append();
            return Saved::NextStarted;
        }
    } catch (const std::exception& e) {
        // The rollback undoes all uncommitted work; the tab's own register stays closed, the
        // other one comes back for the vehicle form's list.
        if (failed) failed(QString::fromStdString(e.what()));
        m_dm.IBTransaction1.rollback();
        openIfClosed({&m_other});
        return Saved::Failed;
    }
    return Saved::Saved;
}

void RegisterFlows::cancel()
{
    const KeptVehicleQuery kept = m_dm.GuardarConsultaCarros();
    m_dm.IBTransaction1.rollback();
    openIfClosed({&m_own});
    m_dm.RestaurarConsultaCarros(kept);
    openIfClosed({&m_other});
}

void RegisterFlows::remove(bool refresh)
{
    commitChange(m_dm, [&] { m_own.deleteRow(); });
    if (refresh) m_own.refresh();
}

} // namespace flows
