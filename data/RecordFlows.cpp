#include "data/RecordFlows.h"

#include <QScopeGuard>

namespace flows {

namespace {

const QString kKey = QStringLiteral("ID"); // every register is keyed by a generated ID

// The values of the current row, per field (the row being edited, while it is).
std::vector<db::Value> valuesOf(const db::Dataset& ds)
{
    std::vector<db::Value> v;
    for (int i = 0; i < ds.fieldCount(); ++i) v.push_back(ds.field(i)->value());
    return v;
}

bool same(const db::Value& a, const db::Value& b)
{
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
    return a.asText() == b.asText();
}

// What the clerk typed into the record being saved, and the row as it was read.
Unsaved typedRecord(db::Dataset& ds)
{
    // A value typed and not yet written (a date being typed) belongs to the record; one the
    // field cannot take fails the save itself, further on.
    try {
        if (ds.dataSource()) ds.dataSource()->updateRecord();
    } catch (const std::exception&) {
    }
    Unsaved u;
    u.isNew = ds.state() == db::State::Insert;
    u.typed = valuesOf(ds);
    if (!u.isNew)
        for (int i = 0; i < ds.fieldCount(); ++i) u.original.push_back(ds.readValue(i));
    u.row = ds.currentRow();
    return u;
}

// Posts the record, noting what was sent, the key drawn for a new one included.
void postNoting(db::Dataset& ds, Unsaved& u)
{
    try {
        ds.post();
    } catch (...) {
        u.sent = valuesOf(ds);
        throw;
    }
    u.sent = valuesOf(ds);
}

// Whether anything of the record may have reached the database: a post was sent.
bool maybeStored(const db::Dataset& ds, const Unsaved& u)
{
    return !u.sent.empty() && !u.sent[size_t(ds.fieldByName(kKey)->index())].isNull();
}

// Whether what was sent is in the database now: a new record found by the key it drew, an
// altered one holding every value sent. Starts the transaction (connecting again where the
// connection was lost); throws when the database cannot be asked.
bool storedAsSent(TDM& dm, const db::Dataset& ds, const Unsaved& u)
{
    if (!maybeStored(ds, u)) return false;
    dm.IBTransaction1.start();
    db::Statement st;
    st.prepare(&dm.IBTransaction1, ds.refreshSQL.join(u'\n'));
    const auto in = st.inputMessage([&](const QString& name) {
        const db::Field* f = ds.findField(name);
        return f ? u.sent[size_t(f->index())] : db::Value::null();
    });
    std::vector<unsigned char> row(st.output().length, 0);
    db::Cursor rs = st.openCursor(&dm.IBTransaction1, in);
    const bool found = rs.fetch(row.data());
    rs.close();
    if (!found || u.isNew) return found;
    for (const db::Column& c : st.output().columns) {
        const db::Field* f = ds.findField(c.name);
        if (f && !same(db::decode(c, row.data()), u.sent[size_t(f->index())])) return false;
    }
    return true;
}

// The row holding the key, -1 when there is none; `hint` is tried first.
int rowOf(db::Dataset& ds, const db::Value& key, int hint)
{
    if (key.isNull() || !ds.isOpen()) return -1;
    const int k = ds.fieldByName(kKey)->index();
    ds.fetchAll();
    if (hint >= 0 && hint < ds.recordCount() && same(ds.valueAt(hint, k), key)) return hint;
    for (int r = 0; r < ds.recordCount(); ++r)
        if (same(ds.valueAt(r, k), key)) return r;
    return -1;
}

// The typed values into the record being edited. A new record takes every field, and the key
// it drew, if any, so that a second Salvar can never store it twice (the key is the table's
// primary key); an altered row takes only the fields the clerk changed.
void putBack(db::Dataset& ds, const Unsaved& u, bool asNew)
{
    const int key = ds.fieldByName(kKey)->index();
    for (int i = 0; i < ds.fieldCount(); ++i) {
        const db::Value& typed = u.typed[size_t(i)];
        if (i == key) {
            if (asNew && u.isNew && !u.sent.empty() && !u.sent[size_t(key)].isNull()) ds.field(i)->setValue(u.sent[size_t(key)]);
        } else if (asNew || !same(typed, u.original[size_t(i)])) {
            ds.field(i)->setValue(typed);
        }
    }
}

const QString kStored = QStringLiteral("A gravação foi interrompida por uma falha, mas o programa conferiu no banco de dados: "
                                       "o registro foi gravado%1. Não é preciso digitá-lo de novo.");
const QString kBackNew = QStringLiteral("Nada foi gravado. Os valores digitados voltaram ao formulário: confira-os e "
                                        "clique em Salvar de novo.");
const QString kBackOver = QStringLiteral("Nada foi gravado. O registro foi lido de novo como está agora no banco de dados, "
                                         "com os valores digitados por cima: confira-os e clique em Salvar de novo.");
const QString kBackDeleted = QStringLiteral("Nada foi gravado. O registro foi excluído por outra estação: os valores "
                                            "digitados voltaram ao formulário como um registro novo; confira-os e clique "
                                            "em Salvar de novo.");
const QString kKept = QStringLiteral("Não foi possível conferir se o registro foi gravado: o servidor do banco de dados não "
                                     "responde. O programa guardou os valores digitados; quando o servidor voltar, clique "
                                     "em Novo: o programa confere e, se o registro não foi gravado, os valores voltam ao "
                                     "formulário.");
const QString kKeptNotStored = QStringLiteral("Nada foi gravado, e o servidor do banco de dados não responde. O programa "
                                              "guardou os valores digitados; quando o servidor voltar, clique em Novo e eles "
                                              "voltam ao formulário.");
const QString kNotChecked = QStringLiteral("Não foi possível conferir se o registro foi gravado (%1). Confira na lista "
                                           "antes de digitá-lo de novo.");

QString withAdvice(const QString& reason, const QString& advice) { return reason + QStringLiteral("\n\n") + advice; }

// The lookup failed: a lost connection keeps the record for later; anything else is told as is.
void keepForLater(const db::Error& e, std::optional<Unsaved>& pending, const Unsaved& u, bool posted,
                  const SaveOutcome& outcome)
{
    if (e.connectionLost()) {
        pending = u;
        if (outcome.failed) outcome.failed(withAdvice(u.reason, posted ? kKept : kKeptNotStored));
        return;
    }
    pending.reset();
    if (outcome.failed) outcome.failed(withAdvice(u.reason, kNotChecked.arg(e.text())));
}

} // namespace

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
    // Past the last protocol too: the save says so.
    const qint64 proposed = automatic ? (m_drawnBySave ? *m_drawnBySave : m_dm.readCounter()) + 1 : 0;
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
    Unsaved unsaved = typedRecord(carros);
    unsaved.kept = kept;
    const auto forgetDrawn = qScopeGuard([this] { m_drawnBySave.reset(); }); // only the Novo of this save

    try {
        if (isNew && Configuracao::on(options.ProtocoloAutomatico)) {
            qint64 key = 0;
            const int n = m_dm.drawNextProtocol(TDM::kCounterAttempts, &key); // written and committed before the vehicle
            m_drawnBySave = n;
            if (steps.protocolDrawn) steps.protocolDrawn(n);
            m_dm.IB_CARROSPROTOCOLO->setAsInteger(n);
            // A record put back after a failed save keeps the key it was sent with.
            if (key > 0 && m_dm.IB_CARROSID->isNull()) m_dm.IB_CARROSID->setAsInteger(key);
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
        commitChange(m_dm, [&] { postNoting(carros, unsaved); });
        // A new record is shown last, and so is the next one the option starts.
        const bool endsLast = isNew && (Configuracao::on(options.UmNovoAposSalvar) || Configuracao::off(options.UmNovoAposSalvar));
        m_dm.RestaurarConsultaCarros(kept, endsLast ? TDM::Looking::AtEnd : TDM::Looking::AtStart);
        if (!isNew) {
            if (carros.isOpen()) carros.setCurrentRow(m_rememberedRow);
        } else if (Configuracao::on(options.UmNovoAposSalvar)) {
            if (steps.startNew) steps.startNew();
        } else if (Configuracao::off(options.UmNovoAposSalvar)) {
            carros.last();
        }
    } catch (const std::exception& e) {
        unsaved.reason = QString::fromStdString(e.what());
        m_drawnBySave.reset(); // the record put back asks the server itself
        m_dm.IBTransaction1.rollback(); // undoes the partial work, closes every dataset
        return settle(std::move(unsaved), steps);
    }
    return isNew ? Saved::New : Saved::Altered;
}

VehicleFlows::Saved VehicleFlows::settleUnsaved(const SaveSteps& steps)
{
    if (!m_unsaved) return Saved::Nothing;
    return settle(*m_unsaved, steps);
}

VehicleFlows::Saved VehicleFlows::settle(Unsaved u, const SaveSteps& steps)
{
    db::Dataset& carros = m_dm.IB_CARROS;
    bool stored = false, checked = false;
    try {
        stored = storedAsSent(m_dm, carros, u);
        checked = true;
        if (!stored) { // the form needs its datasets back before the values can go into it
            m_dm.RestaurarConsultaCarros(u.kept);
            openIfClosed({&m_dm.IB_DESPACHANTES, &m_dm.IB_SERVICOS});
        }
    } catch (const db::Error& e) {
        keepForLater(e, m_unsaved, u, maybeStored(carros, u) && !checked, steps.outcome);
        return Saved::Failed;
    }
    m_unsaved.reset();
    const int key = carros.fieldByName(kKey)->index();
    if (stored) { // told first: whatever the re-reading meets, the record is in the database
        const QString protocol = u.sent[size_t(m_dm.IB_CARROSPROTOCOLO->index())].asText();
        if (steps.outcome.stored)
            steps.outcome.stored(kStored.arg(protocol.isEmpty() ? QString() : QStringLiteral(", com o protocolo ") + protocol),
                                 u.reason);
        m_dm.RestaurarConsultaCarros(u.kept);
        openIfClosed({&m_dm.IB_DESPACHANTES, &m_dm.IB_SERVICOS});
        const int row = rowOf(carros, u.sent[size_t(key)], u.row);
        if (row >= 0) carros.setCurrentRow(row);
        return u.isNew ? Saved::New : Saved::Altered;
    }
    QString advice = kBackNew;
    const int row = u.isNew ? -1 : rowOf(carros, u.original[size_t(key)], u.row);
    if (row >= 0) {
        carros.setCurrentRow(row);
        carros.edit();
        putBack(carros, u, false);
        advice = kBackOver;
    } else {
        if (!u.isNew) { // gone from the database: the values come back as a new record
            advice = kBackDeleted;
            u.sent.clear();
        }
        if (steps.startNew) steps.startNew();
        else startNew(false, {});
        putBack(carros, u, true);
    }
    if (steps.outcome.failed) steps.outcome.failed(withAdvice(u.reason, advice));
    return Saved::Failed;
}

void VehicleFlows::cancel(bool automatic, const std::function<void()>& beforeRollback)
{
    db::Dataset& carros = m_dm.IB_CARROS;
    if (carros.state() == db::State::Edit) m_rememberedRow = carros.currentRow();
    const bool isNew = carros.state() == db::State::Insert;
    const KeptVehicleQuery kept = m_dm.GuardarConsultaCarros();
    if (isNew && automatic && beforeRollback) beforeRollback();
    m_dm.IBTransaction1.rollback();
    m_dm.RestaurarConsultaCarros(kept, isNew ? TDM::Looking::AtEnd : TDM::Looking::AtStart);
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

RegisterFlows::Saved RegisterFlows::save(bool nextAfterNew, bool nextAfterAlter, const SaveOutcome& outcome)
{
    if (!m_own.editing()) return Saved::Nothing;
    const bool isNew = m_own.state() == db::State::Insert;
    Unsaved unsaved = typedRecord(m_own);
    try {
        commitChange(m_dm, [&] { postNoting(m_own, unsaved); });
        if (isNew ? nextAfterNew : nextAfterAlter) {
            openIfClosed({&m_own});
            m_own.append();
            return Saved::NextStarted;
        }
    } catch (const std::exception& e) {
        unsaved.reason = QString::fromStdString(e.what());
        m_dm.IBTransaction1.rollback(); // undoes all uncommitted work, closes every dataset
        return settle(std::move(unsaved), outcome);
    }
    return Saved::Saved;
}

RegisterFlows::Saved RegisterFlows::settleUnsaved(const SaveOutcome& outcome)
{
    if (!m_unsaved) return Saved::Nothing;
    return settle(*m_unsaved, outcome);
}

RegisterFlows::Saved RegisterFlows::settle(Unsaved u, const SaveOutcome& outcome)
{
    bool stored = false, checked = false;
    try {
        stored = storedAsSent(m_dm, m_own, u);
        checked = true;
        // The other register comes back for the vehicle form's list, the tab's own with the record.
        if (!stored) openIfClosed({&m_own, &m_other});
    } catch (const db::Error& e) {
        keepForLater(e, m_unsaved, u, maybeStored(m_own, u) && !checked, outcome);
        return Saved::Failed;
    }
    m_unsaved.reset();
    const int key = m_own.fieldByName(kKey)->index();
    if (stored) { // told first: whatever the re-reading meets, the record is in the database
        if (outcome.stored) outcome.stored(kStored.arg(QString()), u.reason);
        openIfClosed({&m_own, &m_other});
        const int row = rowOf(m_own, u.sent[size_t(key)], u.row);
        if (row >= 0) m_own.setCurrentRow(row);
        return Saved::Saved;
    }
    QString advice = kBackNew;
    const int row = u.isNew ? -1 : rowOf(m_own, u.original[size_t(key)], u.row);
    if (row >= 0) {
        m_own.setCurrentRow(row);
        m_own.edit();
        putBack(m_own, u, false);
        advice = kBackOver;
    } else {
        if (!u.isNew) {
            advice = kBackDeleted;
            u.sent.clear();
        }
        m_own.append();
        putBack(m_own, u, true);
    }
    if (outcome.failed) outcome.failed(withAdvice(u.reason, advice));
    return Saved::Failed;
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
