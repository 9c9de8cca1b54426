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
//
// A failed save loses nothing typed. After its rollback the flow asks the database, over a new
// connection where the old one was lost, whether the record was stored after all (the failure
// may have come after the commit): a new record is looked up by the key drawn for it, an
// altered one compared with what was sent. Stored, the clerk is told so; not stored, the form
// comes back with the typed values, as a new record (with the key it drew, so that no retry can
// store it twice) or as the row the database now holds with the clerk's changes over it. While
// the server cannot be reached the typed record is kept here, and the next Novo or Alterar of its
// tab settles it first.
#include "common/Configuracao.h"
#include "data/U_DM.h"

#include <QDate>

#include <functional>
#include <optional>
#include <vector>

namespace flows {

// Runs a change (a post or a delete) and commits it, keeping the transaction; refuses to
// report it done when the database file is no longer the one the connection opened.
void commitChange(TDM& dm, const std::function<void()>& change);

// Opens each closed dataset, in the order given.
void openIfClosed(std::initializer_list<db::Dataset*> datasets);

// A record whose save failed: what the clerk typed, kept across the rollback.
struct Unsaved {
    bool isNew = false;
    std::vector<db::Value> typed;    // per field, as the form held it when Salvar was pressed
    std::vector<db::Value> original; // per field, the row as read before the alteration
    std::vector<db::Value> sent;     // per field, as last posted (the key drawn included)
    QString reason;                  // the failure's own text
    KeptVehicleQuery kept;           // the vehicle query to bring back
    int row = -1;                    // the altered row's position
};

// What the clerk is told once a failed save is settled.
struct SaveOutcome {
    // The record was stored after all: `text` says so (the protocol included for a vehicle).
    std::function<void(const QString& text, const QString& reason)> stored;
    // Nothing was stored: `detail` is the reason, then what became of the typed values.
    std::function<void(const QString& detail)> failed;
};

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
        // Starts a new record exactly as Novo does: the next one at once (the option "T"), or
        // the one whose save failed, its typed values then put back into it.
        std::function<void()> startNew;
        SaveOutcome outcome;
    };
    enum class Saved { Nothing, Altered, New, Failed };
    // Salvar.
    Saved save(const Configuracao& options, const QDate& today, const SaveSteps& steps);
    // A record whose save failed while the server could not be reached: settled now (told
    // stored, or put back into the form); Nothing when there is none. Throws while the server
    // still cannot be reached, keeping it.
    Saved settleUnsaved(const SaveSteps& steps);
    bool hasUnsaved() const { return m_unsaved.has_value(); }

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
    Saved settle(Unsaved unsaved, const SaveSteps& steps);
    TDM& m_dm;
    int m_rememberedRow = -1; // the altered vehicle's row, to come back to after re-reading
    // The protocol this save drew and committed a moment ago: the counter as the server holds
    // it, so the next record the save starts proposes past it without asking again.
    std::optional<qint64> m_drawnBySave;
    std::optional<Unsaved> m_unsaved;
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
    // alteration when `nextAfterAlter`. A failure is settled as the vehicles' is.
    Saved save(bool nextAfterNew, bool nextAfterAlter, const SaveOutcome& outcome);
    // As VehicleFlows::settleUnsaved.
    Saved settleUnsaved(const SaveOutcome& outcome);
    bool hasUnsaved() const { return m_unsaved.has_value(); }
    void cancel(); // Cancelar
    // Excluir once confirmed; `refresh` re-reads the row that becomes current.
    void remove(bool refresh);
    bool canRemove() const { return m_own.isOpen(); }
    void show() { openIfClosed({&m_own}); } // the tab came into view

private:
    Saved settle(Unsaved unsaved, const SaveOutcome& outcome);
    TDM& m_dm;
    db::Dataset& m_own;
    db::Dataset& m_other;
    std::optional<Unsaved> m_unsaved;
};

} // namespace flows
