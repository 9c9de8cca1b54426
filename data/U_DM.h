#pragma once
// The data module: the connection every window's data goes through (a backup freezes the file
// through one of its own), one transaction, the four datasets with their data sources, the
// edit-state rules and the vehicle query keeping.
#include "data/Dataset.h"

#include <QObject>

#include <functional>

// Switches for the controls of one register tab whose enabled state follows its dataset.
// Empty switches are skipped: a tab page removed at start-up has none.
struct EditControls {
    using Switch = std::function<void(bool)>;
    Switch novo, grid, alterar, excluir, salvar, cancelar;
    std::vector<Switch> whileNotEditing; // Pesquisar, Filtros
    std::vector<Switch> whileBrowsing;   // Relatório
};

// The vehicle query as kept across an action that ends the transaction.
struct KeptVehicleQuery {
    int n = 0;
    QStringList sql;
    bool open = false;
    QStringList values; // the n parameter values as text, empty for a null
};

class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(const QString& defaultDatabaseName, QObject* parent = nullptr);
    ~TDM() override;

    db::Database IBDatabase1;
    db::Transaction IBTransaction1{&IBDatabase1};
    db::Dataset IB_CARROS{QStringLiteral("IB_CARROS"), &IBDatabase1, &IBTransaction1};
    db::Dataset IB_DESPACHANTES{QStringLiteral("IB_DESPACHANTES"), &IBDatabase1, &IBTransaction1};
    db::Dataset IB_SERVICOS{QStringLiteral("IB_SERVICOS"), &IBDatabase1, &IBTransaction1};
    db::Dataset IB_GERAIS{QStringLiteral("IB_GERAIS"), &IBDatabase1, &IBTransaction1};
    db::DataSource DS_CARROS{QStringLiteral("DS_CARROS"), &IB_CARROS};
    db::DataSource DS_DESPACHANTES{QStringLiteral("DS_DESPACHANTES"), &IB_DESPACHANTES};
    db::DataSource DS_SERVICOS{QStringLiteral("DS_SERVICOS"), &IB_SERVICOS};
    db::DataSource DS_GERAIS{QStringLiteral("DS_GERAIS"), &IB_GERAIS};

    // Field objects, named after their dataset and column.
    db::Field *IB_CARROSID, *IB_CARROSNOME, *IB_CARROSPROTOCOLO, *IB_CARROSVEICULO, *IB_CARROSPLACA, *IB_CARROSCOR,
        *IB_CARROSANO, *IB_CARROSDATA, *IB_CARROSESCRITORIO, *IB_CARROSDATACADASTRO, *IB_CARROSDATA_PROTOCOLO,
        *IB_CARROSTIPOSERVICO;
    db::Field *IB_DESPACHANTESID, *IB_DESPACHANTESDESPACHANTE, *IB_DESPACHANTESCODIGO, *IB_DESPACHANTESTELEFONE;
    db::Field *IB_SERVICOSID, *IB_SERVICOSSERVICO, *IB_SERVICOSVALOR;
    db::Field* IB_GERAISPROTOCOLO;

    // What the main window hands in for the rules to act on.
    EditControls carrosControls, despachantesControls, servicosControls;
    std::function<void(const QString&)> setRecordCounter; // caption of the vehicle grid's frame

    void DS_CARROSStateChange(db::DataSource* source);
    void DS_DESPACHANTESStateChange(db::DataSource* source);
    void DS_SERVICOSStateChange(db::DataSource* source);
    void IB_CARROSAfterOpen(db::Dataset* ds);

    // The protocol counter in GERAIS: the last number handed out, 0 while the table is empty.
    qint64 readCounter();
    // Draws counter + 1, writes it back and commits it. A write that finds the counter moved
    // or held by another workstation draws again from the fresh counter, up to `attempts`
    // times, so that two workstations never hand out the same number; then it fails. A counter
    // at the last protocol (or below 0) fails at once: no number wraps to a negative one.
    // Where vehicleKey is given, the new vehicle's ID is drawn in the same request (one round
    // trip less over a branch office's link); it stays 0 where the counter was drawn step by
    // step, and the vehicle's post draws its own.
    int drawNextProtocol(int attempts = kCounterAttempts, qint64* vehicleKey = nullptr);
    // Writes the counter as given and commits it (a new base for the numbering): 0 to one below
    // the last protocol, so that the next number drawn is a protocol; anything else throws.
    void setCounter(qint64 value);
    // A new base: the next protocol drawn is `next` (1 to the last protocol); anything else throws.
    void rebaseCounter(qint64 next);
    static constexpr int kCounterAttempts = 20;
    static constexpr qint64 kLastProtocol = 2147483647; // PROTOCOLO is a 32-bit integer

    // After a call found the connection gone: what the user sees comes back over a new
    // connection, as a Cancelar would bring it back (the server has undone the uncommitted
    // work with the old connection). Nothing is done while a record is being added or altered:
    // its Salvar or Cancelar takes its own path. Throws while the server cannot be reached.
    void recoverIfLost();

    KeptVehicleQuery GuardarConsultaCarros();
    // Where the clerk looks once the query is back: its first rows, or its last (a new record
    // shown last), which are then the only rows read.
    enum class Looking { AtStart, AtEnd };
    void RestaurarConsultaCarros(const KeptVehicleQuery& kept, Looking looking = Looking::AtStart);
    void RestaurarConsultaCarros(const KeptVehicleQuery& kept, const QStringList& sql, Looking looking = Looking::AtStart);

    static QString counterText(int n); // "Registros Visualizados: " and ten digits
    static QString countingText();     // the counter while the server counts a new selection

private:
    // Each dataset's statements, generator and fields, as the module is built.
    void defineCarros();
    void defineDespachantes();
    void defineServicos();
    void defineGerais();
    void writeCounter(qint64 value); // on the open IB_GERAIS
    int drawInOneRequest(qint64* vehicleKey); // 0 where the counter is not a plain row in range
    void prepareDraw();
    db::Statement m_drawStmt;
};
