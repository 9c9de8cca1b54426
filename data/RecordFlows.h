#pragma once
// What Novo, Alterar, Salvar, Cancelar and Excluir do to the data, for the vehicle tab and the
// two register tabs. The window keeps only its own part (which editor shows, where the focus
// goes, the message boxes) and hands it in as callbacks, called at the step where it belongs.
//
// All three tabs share one transaction: a save is posted, checked against a database file
// that may have been moved away, and committed at once (keeping the transaction); a failed save
// and every Cancelar roll the transaction back, which closes every dataset, and the flow then
// brings back what the user was looking at: the vehicle query as it was, and the registers that
// feed the vehicle form's lists.
#include "common/Configuracao.h"
#include "data/U_DM.h"

#include <QDate>

#include <functional>

namespace flows {

// Runs a change (a post or a delete) and commits it, keeping the transaction; refuses to
// report it done when the database file is no longer the one the connection opened.
void commitChange(TDM& dm, const std::function<void()>& change);

// Opens each closed dataset, in the order given.
void openIfClosed(std::initializer_list<db::Dataset*> datasets);

class VehicleFlows {
public:
    explicit VehicleFlows(TDM& dm) : m_dm(dm) {}

    // Novo: the datasets opened, the counter read for the proposed number when numbering is
    // automatic, and a new record appended. `showProposed(n)` runs before the append with the
    // proposed number (automatic) or 0 (manual). Returns the proposed number, 0 when manual.
    qint64 startNew(bool automatic, const std::function<void(qint64 proposed)>& showProposed);

    // Alterar: the datasets opened and the current vehicle put into edit (on an empty register
    // a new record).
    void startAlter();

    struct SaveSteps {
        // The protocol number drawn from the counter for a new record, before it is set.
        std::function<void(int protocol)> protocolDrawn;
        // Starts the next new record at once (the option "T"), exactly as Novo does.
        std::function<void()> startAnother;
        // The save failed: shown before the rollback, with the engine's reason.
        std::function<void(const QString& reason)> failed;
    };
    enum class Saved { Nothing, Altered, New, Failed };
    // Salvar.
    Saved save(const Configuracao& options, const QDate& today, const SaveSteps& steps);

    // Cancelar; `beforeRollback` runs for a new record with automatic numbering (the
    // protocol field comes back in place of the editor).
    void cancel(bool automatic, const std::function<void()>& beforeRollback);

    // Excluir, once the user has confirmed: false when there was nothing to delete from.
    void remove();
    bool canRemove() const { return m_dm.IB_CARROS.isOpen(); }

    // Leaving the protocol editor with another number V answered "Sim": the counter becomes
    // V - 1, so that this record gets V; V must be a protocol (1 to the last), else it throws.
    void rebase(qint64 v);

private:
    TDM& m_dm;
    int m_rememberedRow = -1; // the altered vehicle's row, to come back to after re-reading
};

class RegisterFlows {
public:
    // `own` is the tab's register; `other` the other one, brought back after a rollback so that
    // its tab and the vehicle form's list do not stay empty.
    RegisterFlows(TDM& dm, db::Dataset& own, db::Dataset& other) : m_dm(dm), m_own(own), m_other(other) {}

    void startNew();   // Novo
    void startAlter(); // Alterar; on an empty register a new row

    enum class Saved { Nothing, Saved, NextStarted, Failed };
    // Salvar. A new row follows at once after saving a new row when `nextAfterNew`, after an
    // alteration when `nextAfterAlter`. On failure `failed` runs before the rollback.
    Saved save(bool nextAfterNew, bool nextAfterAlter, const std::function<void(const QString& reason)>& failed);
    void cancel(); // Cancelar
    // Excluir once confirmed; `refresh` re-reads the row that becomes current.
    void remove(bool refresh);
    bool canRemove() const { return m_own.isOpen(); }
    void show() { openIfClosed({&m_own}); } // the tab came into view

private:
    TDM& m_dm;
    db::Dataset& m_own;
    db::Dataset& m_other;
};

} // namespace flows
