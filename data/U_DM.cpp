#include "data/U_DM.h"
#include "data/Schema.h"

#include <QThread>

using db::FieldType;

namespace {

void applyRules(const EditControls& c, db::State s)
{
    const bool editing = s == db::State::Edit || s == db::State::Insert;
    const bool browsing = s == db::State::Browse;
    auto set = [](const EditControls::Switch& sw, bool on) {
        if (sw) sw(on);
    };
    set(c.novo, !editing);
    set(c.grid, !editing);
    set(c.alterar, browsing);
    set(c.excluir, browsing);
    set(c.salvar, editing);
    set(c.cancelar, editing);
    for (const auto& sw : c.whileNotEditing) set(sw, !editing);
    for (const auto& sw : c.whileBrowsing) set(sw, browsing);
}

} // namespace

TDM::TDM(const QString& defaultDatabaseName, QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DM"));
    IBDatabase1.databaseName = defaultDatabaseName;
    IBDatabase1.params = schema::connectParams(); // start-up puts the configured credentials in
    IBDatabase1.sqlDialect = 3;
    IBDatabase1.defaultTransaction = &IBTransaction1;
    IBTransaction1.params = db::readCommitted();
    defineCarros();
    defineDespachantes();
    defineServicos();
    defineGerais();

    connect(&DS_CARROS, &db::DataSource::stateChanged, this, &TDM::DS_CARROSStateChange);
    connect(&DS_DESPACHANTES, &db::DataSource::stateChanged, this, &TDM::DS_DESPACHANTESStateChange);
    connect(&DS_SERVICOS, &db::DataSource::stateChanged, this, &TDM::DS_SERVICOSStateChange);
    connect(&IB_CARROS, &db::Dataset::afterOpen, this, &TDM::IB_CARROSAfterOpen);
    // The server's count of an opening comes after the window has answered: the counter then.
    connect(&IB_CARROS, &db::Dataset::counted, this, [this](db::Dataset* ds, int) {
        if (setRecordCounter) setRecordCounter(counterText(ds->recordCount()));
    });
}

void TDM::defineCarros()
{
    IB_CARROS.setSelectSQL({QStringLiteral("select * from CARROS order by PROTOCOLO")});
    IB_CARROS.insertSQL = {
        QStringLiteral("insert into CARROS"),
        QStringLiteral("  (ID, NOME, PROTOCOLO, VEICULO, PLACA, COR, ANO, DATA, ESCRITORIO, "),
        QStringLiteral("DATACADASTRO, "),
        QStringLiteral("   DATA_PROTOCOLO, TIPOSERVICO)"),
        QStringLiteral("values"),
        QStringLiteral("  (:ID, :NOME, :PROTOCOLO, :VEICULO, :PLACA, :COR, :ANO, :DATA, "),
        QStringLiteral(":ESCRITORIO, "),
        QStringLiteral("   :DATACADASTRO, :DATA_PROTOCOLO, :TIPOSERVICO)")};
    IB_CARROS.modifySQL = {QStringLiteral("update CARROS"),          QStringLiteral("set"),
                           QStringLiteral("  ID = :ID,"),            QStringLiteral("  NOME = :NOME,"),
                           QStringLiteral("  PROTOCOLO = :PROTOCOLO,"), QStringLiteral("  VEICULO = :VEICULO,"),
                           QStringLiteral("  PLACA = :PLACA,"),      QStringLiteral("  COR = :COR,"),
                           QStringLiteral("  ANO = :ANO,"),          QStringLiteral("  DATA = :DATA,"),
                           QStringLiteral("  ESCRITORIO = :ESCRITORIO,"),
                           QStringLiteral("  DATACADASTRO = :DATACADASTRO,"),
                           QStringLiteral("  DATA_PROTOCOLO = :DATA_PROTOCOLO,"),
                           QStringLiteral("  TIPOSERVICO = :TIPOSERVICO"),
                           QStringLiteral("where"),                  QStringLiteral("  ID = :OLD_ID"),
                           QString()};
    IB_CARROS.deleteSQL = {QStringLiteral("delete from CARROS"), QStringLiteral("where"), QStringLiteral("  ID = :OLD_ID")};
    IB_CARROS.refreshSQL = {QStringLiteral("Select "),       QStringLiteral("  ID,"),         QStringLiteral("  NOME,"),
                            QStringLiteral("  PROTOCOLO,"),  QStringLiteral("  VEICULO,"),    QStringLiteral("  PLACA,"),
                            QStringLiteral("  COR,"),        QStringLiteral("  ANO,"),        QStringLiteral("  DATA,"),
                            QStringLiteral("  ESCRITORIO,"), QStringLiteral("  DATACADASTRO,"),
                            QStringLiteral("  DATA_PROTOCOLO,"), QStringLiteral("  TIPOSERVICO"),
                            QStringLiteral("from CARROS "), QStringLiteral("where"), QStringLiteral("  ID = :ID")};
    IB_CARROS.setGenerator(QStringLiteral("CARROS_K"), QStringLiteral("ID"));
    // The register may hold a million vehicles: the grid reads what it shows, the server counts.
    IB_CARROS.readOnDemand(db::Paging{});
    // Both indexes of PROTOCOLO (db/schema.sql): the final rows of the start order come at once.
    IB_CARROS.setReversibleOrders({QStringLiteral("PROTOCOLO")});
    // Two workstations altering the same vehicle: the later save fails instead of undoing the
    // earlier one (a name saved by one, overwritten by the plate of the other).
    IB_CARROS.checkBeforeModify = true;
    IB_CARROS.addField(QStringLiteral("ID"), FieldType::Integer, 0, true);
    IB_CARROS.addField(QStringLiteral("NOME"), FieldType::Text, 62);
    IB_CARROS.addField(QStringLiteral("PROTOCOLO"), FieldType::Integer);
    IB_CARROS.addField(QStringLiteral("VEICULO"), FieldType::Text, 40);
    IB_CARROS.addField(QStringLiteral("PLACA"), FieldType::Text, 7);
    IB_CARROS.addField(QStringLiteral("COR"), FieldType::Text, 15);
    IB_CARROS.addField(QStringLiteral("ANO"), FieldType::Text, 4);
    IB_CARROS.addField(QStringLiteral("DATA"), FieldType::Date);
    IB_CARROS.addField(QStringLiteral("ESCRITORIO"), FieldType::Text, 4);
    IB_CARROS.addField(QStringLiteral("DATACADASTRO"), FieldType::Date);
    IB_CARROS.addField(QStringLiteral("DATA_PROTOCOLO"), FieldType::Date);
    IB_CARROS.addField(QStringLiteral("TIPOSERVICO"), FieldType::Text, 40);
    db::Field** carros[] = {&IB_CARROSID,  &IB_CARROSNOME, &IB_CARROSPROTOCOLO,   &IB_CARROSVEICULO,
                            &IB_CARROSPLACA, &IB_CARROSCOR, &IB_CARROSANO,        &IB_CARROSDATA,
                            &IB_CARROSESCRITORIO, &IB_CARROSDATACADASTRO, &IB_CARROSDATA_PROTOCOLO,
                            &IB_CARROSTIPOSERVICO};
    for (int i = 0; i < 12; ++i) *carros[i] = IB_CARROS.field(i);
}

void TDM::defineDespachantes()
{
    IB_DESPACHANTES.setSelectSQL({QStringLiteral("select * from DESPACHANTES ORDER BY CODIGO")});
    IB_DESPACHANTES.insertSQL = {QStringLiteral("insert into DESPACHANTES"),
                                 QStringLiteral("  (ID, DESPACHANTE, TELEFONE, CODIGO)"), QStringLiteral("values"),
                                 QStringLiteral("  (:ID, :DESPACHANTE, :TELEFONE, :CODIGO)")};
    IB_DESPACHANTES.modifySQL = {QStringLiteral("update DESPACHANTES"),         QStringLiteral("set"),
                                 QStringLiteral("  ID = :ID,"),                 QStringLiteral("  DESPACHANTE = :DESPACHANTE,"),
                                 QStringLiteral("  TELEFONE = :TELEFONE,"),     QStringLiteral("  CODIGO = :CODIGO"),
                                 QStringLiteral("where"),                       QStringLiteral("  ID = :OLD_ID")};
    IB_DESPACHANTES.deleteSQL = {QStringLiteral("delete from DESPACHANTES"), QStringLiteral("where"),
                                 QStringLiteral("  ID = :OLD_ID")};
    IB_DESPACHANTES.refreshSQL = {QStringLiteral("Select "),          QStringLiteral("  ID,"),
                                  QStringLiteral("  DESPACHANTE,"),   QStringLiteral("  TELEFONE,"),
                                  QStringLiteral("  CODIGO"),         QStringLiteral("from DESPACHANTES "),
                                  QStringLiteral("where"),            QStringLiteral("  ID = :ID")};
    IB_DESPACHANTES.setGenerator(QStringLiteral("DESPACHANTE_K"), QStringLiteral("ID"));
    // Two workstations altering the same office: the later save fails instead of undoing the earlier one.
    IB_DESPACHANTES.checkBeforeModify = true;
    IB_DESPACHANTES.addField(QStringLiteral("ID"), FieldType::Integer, 0, true);
    IB_DESPACHANTES.addField(QStringLiteral("DESPACHANTE"), FieldType::Text, 60);
    IB_DESPACHANTES.addField(QStringLiteral("CODIGO"), FieldType::Text, 4);
    IB_DESPACHANTES.addField(QStringLiteral("TELEFONE"), FieldType::Text, 15);
    IB_DESPACHANTESID = IB_DESPACHANTES.field(0);
    IB_DESPACHANTESDESPACHANTE = IB_DESPACHANTES.field(1);
    IB_DESPACHANTESCODIGO = IB_DESPACHANTES.field(2);
    IB_DESPACHANTESTELEFONE = IB_DESPACHANTES.field(3);
}

void TDM::defineServicos()
{
    IB_SERVICOS.setSelectSQL({QStringLiteral("select * from SERVICOS ORDER BY SERVICO")});
    IB_SERVICOS.insertSQL = {QStringLiteral("insert into SERVICOS"), QStringLiteral("  (ID, SERVICO, VALOR)"),
                             QStringLiteral("values"), QStringLiteral("  (:ID, :SERVICO, :VALOR)")};
    IB_SERVICOS.modifySQL = {QStringLiteral("update SERVICOS"), QStringLiteral("set"),
                             QStringLiteral("  ID = :ID,"),     QStringLiteral("  SERVICO = :SERVICO,"),
                             QStringLiteral("  VALOR = :VALOR"), QStringLiteral("where"),
                             QStringLiteral("  ID = :OLD_ID")};
    IB_SERVICOS.deleteSQL = {QStringLiteral("delete from SERVICOS"), QStringLiteral("where"), QStringLiteral("  ID = :OLD_ID")};
    IB_SERVICOS.refreshSQL = {QStringLiteral("Select "), QStringLiteral("  ID,"), QStringLiteral("  SERVICO,"),
                              QStringLiteral("  VALOR"), QStringLiteral("from SERVICOS "), QStringLiteral("where"),
                              QStringLiteral("  ID = :ID")};
    IB_SERVICOS.setGenerator(QStringLiteral("SERVICOS_K"), QStringLiteral("ID"));
    IB_SERVICOS.checkBeforeModify = true;
    IB_SERVICOS.addField(QStringLiteral("ID"), FieldType::Integer, 0, true);
    IB_SERVICOS.addField(QStringLiteral("SERVICO"), FieldType::Text, 40);
    IB_SERVICOS.addField(QStringLiteral("VALOR"), FieldType::Decimal);
    IB_SERVICOSID = IB_SERVICOS.field(0);
    IB_SERVICOSSERVICO = IB_SERVICOS.field(1);
    IB_SERVICOSVALOR = IB_SERVICOS.field(2);
}

void TDM::defineGerais()
{
    IB_GERAIS.setSelectSQL({QStringLiteral("select * from GERAIS")});
    IB_GERAIS.insertSQL = {QStringLiteral("insert into GERAIS"), QStringLiteral("  (PROTOCOLO)"), QStringLiteral("values"),
                           QStringLiteral("  (:PROTOCOLO)")};
    IB_GERAIS.modifySQL = {QStringLiteral("update GERAIS"), QStringLiteral("set"), QStringLiteral("  PROTOCOLO = :PROTOCOLO"),
                           QStringLiteral("where"), QStringLiteral("  PROTOCOLO = :OLD_PROTOCOLO")};
    IB_GERAIS.deleteSQL = {QStringLiteral("delete from GERAIS"), QStringLiteral("where"),
                           QStringLiteral("  PROTOCOLO = :OLD_PROTOCOLO")};
    IB_GERAIS.refreshSQL = {QStringLiteral("Select "), QStringLiteral("  PROTOCOLO"), QStringLiteral("from GERAIS "),
                            QStringLiteral("where"), QStringLiteral("  PROTOCOLO = :PROTOCOLO")};
    IB_GERAIS.addField(QStringLiteral("PROTOCOLO"), FieldType::Integer, 0, true);
    IB_GERAISPROTOCOLO = IB_GERAIS.field(0);
}

TDM::~TDM()
{
    // The run ends: datasets close, an active transaction is committed.
    try {
        IBDatabase1.close();
    } catch (const db::Error&) {
    }
}

void TDM::DS_CARROSStateChange(db::DataSource* source) { applyRules(carrosControls, source->dataSet()->state()); }
void TDM::DS_DESPACHANTESStateChange(db::DataSource* source)
{
    applyRules(despachantesControls, source->dataSet()->state());
}
void TDM::DS_SERVICOSStateChange(db::DataSource* source) { applyRules(servicosControls, source->dataSet()->state()); }

QString TDM::countingText() { return QStringLiteral("Registros Visualizados: contando..."); }

QString TDM::counterText(int n)
{
    return QStringLiteral("Registros Visualizados: ") + QString::number(n).rightJustified(10, u'0');
}

void TDM::IB_CARROSAfterOpen(db::Dataset* ds)
{
    // Read on demand, the server counts the result with the query's own transaction once the
    // window has answered (the counted handler writes it). Meanwhile the counter gives the last
    // count of the same selection with this workstation's own changes, or says it is counting.
    if (!setRecordCounter) return;
    if (ds->countState() == db::Dataset::Count::Counting) setRecordCounter(countingText());
    else setRecordCounter(counterText(ds->rowCount() - (ds->state() == db::State::Insert ? 1 : 0)));
}

qint64 TDM::readCounter()
{
    IB_GERAIS.open();
    try {
        prepareDraw(); // the Salvar after this Novo draws through it
    } catch (const db::Error&) {
        // Prepared again by the draw, which tells its failure.
    }
    const qint64 n = IB_GERAISPROTOCOLO->asInteger();
    IB_GERAIS.close();
    return n;
}

void TDM::writeCounter(qint64 value)
{
    IB_GERAIS.edit(); // a new row when the table is empty
    IB_GERAISPROTOCOLO->setAsInteger(value);
    IB_GERAIS.post(); // fails when the row read is no longer there as read
    IBTransaction1.commitRetaining();
}

void TDM::setCounter(qint64 value)
{
    // The counter is the last number given: the next one, value + 1, must be a protocol.
    if (value < 0 || value >= kLastProtocol)
        throw db::Error(QStringLiteral("O novo protocolo deve estar entre 1 e %1").arg(kLastProtocol));
    IB_GERAIS.open();
    try {
        writeCounter(value);
    } catch (...) {
        IB_GERAIS.close();
        throw;
    }
    IB_GERAIS.close();
}

void TDM::rebaseCounter(qint64 next)
{
    if (next < 1 || next > kLastProtocol)
        throw db::Error(QStringLiteral("O novo protocolo deve estar entre 1 e %1").arg(kLastProtocol));
    setCounter(next - 1);
}

void TDM::prepareDraw()
{
    if (!m_drawStmt.preparedOn(&IBDatabase1))
        m_drawStmt.prepare(&IBTransaction1, QStringLiteral("update GERAIS set PROTOCOLO = PROTOCOLO + 1 where PROTOCOLO >= 0 "
                                                           "and PROTOCOLO < :LAST returning PROTOCOLO, gen_id(CARROS_K, 1)"));
}

int TDM::drawInOneRequest(qint64* vehicleKey)
{
    // Read, moved on and handed back by the server in one request (over a branch office's link
    // each request is a round trip): the row stays locked by this transaction until the commit.
    prepareDraw();
    const auto in = m_drawStmt.inputMessage([](const QString&) { return db::Value::ofInt(kLastProtocol); });
    const db::Layout& out = m_drawStmt.output();
    std::vector<unsigned char> buf(out.length, 0);
    setNull(out.columns.at(0), buf.data()); // no row in range: it stays null
    m_drawStmt.run(&IBTransaction1, in, buf.data());
    const qint64 n = db::decode(out.columns.at(0), buf.data()).asInteger();
    if (n <= 0) return 0;
    // A key drawn and not used (the caller wanted none) is a gap in the IDs, as after a failed save.
    if (vehicleKey) *vehicleKey = db::decode(out.columns.at(1), buf.data()).asInteger();
    return int(n);
}

int TDM::drawNextProtocol(int attempts, qint64* vehicleKey)
{
    if (vehicleKey) *vehicleKey = 0;
    for (int attempt = 1;; ++attempt) {
        if (!IBTransaction1.active()) IBTransaction1.start();
        try {
            if (const int n = drawInOneRequest(vehicleKey)) {
                IBTransaction1.commitRetaining();
                return n;
            }
            // An empty table, a counter out of range: the steps below say what to do.
        } catch (const db::Error& e) {
            if (e.connectionLost()) throw;
            if (e.kind() == db::Error::Kind::Conflict) {
                // Held by another workstation saving this very moment: let it finish, then draw again.
                if (attempt >= attempts) throw;
                QThread::msleep(static_cast<unsigned long>(2 * attempt));
                continue;
            }
            // A table the one request does not fit (more than one row): step by step below.
        }
        IB_GERAIS.open();
        const qint64 counter = IB_GERAISPROTOCOLO->asInteger();
        // Past the last integer the next number would wrap to a negative one.
        if (counter >= kLastProtocol || counter < 0) {
            IB_GERAIS.close();
            throw db::Error(counter < 0 ? QStringLiteral("O contador de protocolos está negativo (%1); informe um novo "
                                                         "protocolo para recomeçar a numeração")
                                              .arg(counter)
                                        : QStringLiteral("O contador de protocolos chegou ao último número possível "
                                                         "(%1); não há um protocolo seguinte")
                                              .arg(kLastProtocol));
        }
        const int n = int(counter + 1);
        try {
            writeCounter(n);
            IB_GERAIS.close();
            return n;
        } catch (const db::Error&) {
            IB_GERAIS.close();
            if (attempt >= attempts) throw;
        }
        // Another workstation is saving this very moment: let it finish, then read again.
        QThread::msleep(static_cast<unsigned long>(2 * attempt));
    }
}

void TDM::recoverIfLost()
{
    if (!IBDatabase1.lost()) return;
    for (const db::Dataset* ds : {&IB_CARROS, &IB_DESPACHANTES, &IB_SERVICOS, &IB_GERAIS})
        if (ds->editing()) return;
    const bool despachantes = IB_DESPACHANTES.isOpen(), servicos = IB_SERVICOS.isOpen();
    const int row = IB_CARROS.isOpen() ? IB_CARROS.currentRow() : -1;
    const KeptVehicleQuery kept = GuardarConsultaCarros();
    IBTransaction1.rollback(); // closes every dataset; the handles go without a word to the server
    IBTransaction1.start();    // connects again
    if (despachantes) IB_DESPACHANTES.open();
    if (servicos) IB_SERVICOS.open();
    RestaurarConsultaCarros(kept);
    if (row >= 0 && IB_CARROS.isOpen()) IB_CARROS.setCurrentRow(row);
}

KeptVehicleQuery TDM::GuardarConsultaCarros()
{
    KeptVehicleQuery k;
    k.n = IB_CARROS.paramCount();
    k.sql = IB_CARROS.selectSQL();
    k.open = IB_CARROS.isOpen();
    for (int i = 0; i < k.n; ++i) k.values.append(IB_CARROS.paramText(i));
    return k;
}

void TDM::RestaurarConsultaCarros(const KeptVehicleQuery& kept, Looking looking)
{
    RestaurarConsultaCarros(kept, kept.sql, looking);
}

void TDM::RestaurarConsultaCarros(const KeptVehicleQuery& kept, const QStringList& sql, Looking looking)
{
    if (!kept.open) return;
    IB_CARROS.close();
    IB_CARROS.setSelectSQL(sql);
    for (int i = 0; i < kept.n; ++i) IB_CARROS.setParamText(i, kept.values.value(i).trimmed());
    if (looking == Looking::AtEnd) IB_CARROS.openAtEnd();
    else IB_CARROS.open();
}
