/*
 * Prepares database files for tools and tests: a new file built from a schema script, missing QX_
 * tables added to an existing one, and generated demo rows. statements() turns a script into
 * single statements, which createDatabase runs one commit at a time and addMissingOwnTables
 * filters down to the QX_ tables a database lacks. Each entry point opens a Session (a connection
 * with one read-committed transaction already started), works in that transaction and closes the
 * connection. fillDemo writes offices, then service types, then vehicles from one seeded
 * generator, so a given seed and size always give the same rows; it then sets the counter row and
 * the generators to the counts written.
 */
#include "data/Schema.h"
#include "data/SqlText.h"
#include "data/Engine.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace schema {

QStringList connectParams(const Credentials& credentials)
{
    // With no credentials the program's fixed SYSDBA login is returned. Otherwise the user name is
    // trimmed but the password is passed exactly as typed. Both carry the ISO8859_1 character set
    // that createDatabase gives a new file.
    if (!credentials.given())
        return {QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=plumbagot"), QStringLiteral("lc_ctype=ISO8859_1")};
    return {QStringLiteral("user_name=") + credentials.user.trimmed(), QStringLiteral("password=") + credentials.password,
            QStringLiteral("lc_ctype=ISO8859_1")};
}

Session::Session(const QString& path, const QStringList& params)
{
    database.databaseName = path;
    database.params = params;
    database.defaultTransaction = &transaction;
    transaction.params = db::readCommitted();
    database.connect();
    transaction.start();
}

QStringList statements(const QString& scriptText)
{
    QString text = scriptText;
    // Comments first, so a ";" inside one does not split a statement.
    for (qsizetype a = text.indexOf(QStringLiteral("/*")); a >= 0; a = text.indexOf(QStringLiteral("/*"), a)) {
        const qsizetype b = text.indexOf(QStringLiteral("*/"), a + 2);
        text.remove(a, (b < 0 ? text.size() : b + 2) - a);
    }
    QStringList lines;
    // A line is dropped only when it starts with "--" after trimming, so a "--" that follows code
    // on the same line stays in the text.
    for (const QString& l : text.split(u'\n'))
        if (!l.trimmed().startsWith(QStringLiteral("--"))) lines.append(l);
    QStringList out;
    // The kept lines are rejoined before splitting at ";", so a statement may span lines. Empty
    // pieces are dropped: "A;\n\n B ;" gives "A" and "B".
    for (const QString& s : lines.join(u'\n').split(u';')) {
        const QString t = s.trimmed();
        if (!t.isEmpty()) out.append(t);
    }
    return out;
}

void createDatabase(const QString& path, const QString& scriptText, const QStringList& params)
{
    const QStringList stmts = statements(scriptText);
    // The default character set matches the lc_ctype that connectParams puts in every login.
    db::Database::create(path, params, QStringLiteral("ISO8859_1"));
    Session s(path, params);
    for (const QString& stmt : stmts) {
        s.transaction.start();
        db::executeImmediate(&s.transaction, stmt);
        s.transaction.commit(); // each object exists before the next one refers to it
    }
    s.database.close();
}

QStringList addMissingOwnTables(const QString& path, const QString& scriptText, const QStringList& params)
{
    // The pattern is anchored at the statement's start, so only statements that create a QX_ table
    // match; other CREATE TABLE statements are skipped.
    static const QRegularExpression ownTable(QStringLiteral("^CREATE\\s+TABLE\\s+(QX_\\w+)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    Session s(path, params);
    QStringList added;
    for (const QString& stmt : statements(scriptText)) {
        const QRegularExpressionMatch m = ownTable.match(stmt);
        if (!m.hasMatch()) continue;
        // The name is uppercased because the engine stores unquoted identifiers in upper case in
        // RDB$RELATIONS, and the lookup compares against that stored form.
        const QString name = m.captured(1).toUpper();
        db::Statement exists;
        exists.prepare(&s.transaction, QStringLiteral("select 1 from RDB$RELATIONS where RDB$RELATION_NAME = :N"));
        // The row buffer is sized from the output message only so that fetch has somewhere to
        // write; the only thing used is whether a row came back.
        std::vector<unsigned char> row(exists.output().length);
        // The callback returns the name for every parameter, since the query has just one, :N.
        db::Cursor c = exists.openCursor(&s.transaction, exists.inputMessage([&](const QString&) { return db::Value::ofText(name); }));
        const bool there = c.fetch(row.data());
        c.close();
        exists.release();
        if (there) continue;
        db::executeImmediate(&s.transaction, stmt);
        s.transaction.commit(); // the table exists before anything refers to it
        // The transaction is restarted so that the next lookup and the next create run in a
        // transaction that already sees this table.
        s.transaction.start();
        added << name;
    }
    s.database.close();
    return added;
}

void createDatabaseFromFile(const QString& path, const QString& scriptFile)
{
    QFile f(scriptFile);
    // The message is in Portuguese and names the script file. The script is then read as UTF-8 and
    // run with the default login.
    if (!f.open(QIODevice::ReadOnly)) throw db::Error(QStringLiteral("Não foi possível ler %1").arg(scriptFile));
    createDatabase(path, QString::fromUtf8(f.readAll()));
}

namespace {

const char* const kFirst[] = {"JOSÉ", "MARIA", "ANTÔNIO", "ANA", "JOÃO", "FRANCISCA", "CARLOS", "ANTÔNIA", "PAULO",
                              "ADRIANA", "PEDRO", "JULIANA", "LUCAS", "MÁRCIA", "LUIZ", "FERNANDA", "MARCOS",
                              "PATRÍCIA", "GABRIEL", "ALINE", "RAFAEL", "SANDRA", "DANIEL", "CAMILA", "MARCELO",
                              "AMANDA", "BRUNO", "BRUNA", "EDUARDO", "JÉSSICA", "FELIPE", "LETÍCIA", "RAIMUNDO",
                              "CONCEIÇÃO", "RODRIGO", "VANESSA", "SEBASTIÃO", "LÚCIA", "ANDRÉ", "VERÔNICA"};
const char* const kLast[] = {"SILVA", "SANTOS", "OLIVEIRA", "SOUZA", "RODRIGUES", "FERREIRA", "ALVES", "PEREIRA",
                             "LIMA", "GOMES", "COSTA", "RIBEIRO", "MARTINS", "CARVALHO", "ALMEIDA", "LOPES",
                             "SOARES", "FERNANDES", "VIEIRA", "BARBOSA", "ROCHA", "DIAS", "NASCIMENTO", "ANDRADE",
                             "MOREIRA", "NUNES", "MARQUES", "MACHADO", "MENDES", "FREITAS", "CARDOSO", "RAMOS",
                             "GONÇALVES", "SANTANA", "TEIXEIRA", "ARAÚJO", "PINTO", "CAVALCANTI", "BATISTA"};
const char* const kVehicles[] = {"FIAT UNO MILLE FIRE", "VW GOL 1.0 CITY",     "CHEVROLET ONIX LT 1.0",
                                 "FORD KA SE 1.5",       "HYUNDAI HB20 COMFORT", "RENAULT SANDERO EXP",
                                 "TOYOTA COROLLA XEI",   "HONDA CIVIC LXR",     "VW FOX CONNECT 1.6",
                                 "FIAT STRADA WORKING",  "CHEVROLET CELTA LIFE", "FIAT PALIO ELX",
                                 "HONDA CG 160 FAN",     "YAMAHA FAZER 250",    "JEEP RENEGADE LONGITUDE",
                                 "NISSAN KICKS SV",      "VW SAVEIRO ROBUST",   "FORD FIESTA ROCAM",
                                 "CHEVROLET S10 LTZ",    "TOYOTA HILUX SRV",    "FIAT TORO FREEDOM",
                                 "RENAULT KWID ZEN",     "CITROËN C3 TENDANCE", "PEUGEOT 208 ACTIVE"};
const char* const kColours[] = {"PRATA", "PRETO", "BRANCO", "CINZA", "VERMELHO", "AZUL", "VERDE", "BEGE",
                                "MARROM", "AMARELO", "VINHO", "DOURADO"};
const char* const kOffices[] = {"DESPACHANTE CENTRAL LTDA", "AUTO DOCUMENTOS SÃO JOSÉ", "DESPACHANTE PAULISTA",
                                "RÁPIDO DOCUMENTAÇÃO VEICULAR", "DESPACHANTE BOA VISTA", "CONFIANÇA DESPACHOS",
                                "DESPACHANTE MINEIRO", "EXPRESSO DOCUMENTOS", "DESPACHANTE LIBERDADE",
                                "DESPACHANTE SANTA CRUZ"};
const char* const kServices[] = {"TRANSFERÊNCIA DE PROPRIEDADE", "LICENCIAMENTO ANUAL", "PRIMEIRO EMPLACAMENTO",
                                 "SEGUNDA VIA DO CRV", "BAIXA DE GRAVAME", "ALTERAÇÃO DE CARACTERÍSTICA",
                                 "MUDANÇA DE MUNICÍPIO", "INCLUSÃO DE GRAVAME", "REGULARIZAÇÃO DE MULTAS",
                                 "VISTORIA VEICULAR", "TROCA DE PLACA MERCOSUL", "BAIXA DEFINITIVA"};

template <size_t N>
QString pick(QRandomGenerator& r, const char* const (&list)[N])
{
    // bounded(N) returns an index from 0 to N-1, so each entry is equally likely.
    return QString::fromUtf8(list[r.bounded(int(N))]);
}

} // namespace

namespace {

// The offices' codes, in order.
QStringList fillOffices(db::Transaction& t, QRandomGenerator& rnd, int offices)
{
    QStringList codes;
    db::Statement ins;
    ins.prepare(&t, QStringLiteral("insert into DESPACHANTES (ID, DESPACHANTE, CODIGO, TELEFONE) values (:ID, :D, :C, :T)"));
    for (int i = 0; i < offices; ++i) {
        // Codes step by 7 from 101: office 0 gets 101 and office 2 gets 115.
        const QString code = QString::number(101 + i * 7);
        codes.append(code);
        // The upper bounds are exclusive, so the parts range over 100–998 and 1000–9998.
        const QString phone = QStringLiteral("(11) 3%1-%2").arg(rnd.bounded(100, 999)).arg(rnd.bounded(1000, 9999));
        ins.execute(&t, ins.inputMessage([&](const QString& n) {
            if (n == u"ID") return db::Value::ofInt(i + 1);
            // i indexes kOffices directly, so offices must not exceed its size; fillDemo caps it.
            if (n == u"D") return db::Value::ofText(QString::fromUtf8(kOffices[i]));
            if (n == u"C") return db::Value::ofText(code);
            return db::Value::ofText(phone);
        }));
    }
    return codes;
}

// The service types' names, in order.
QStringList fillServices(db::Transaction& t, QRandomGenerator& rnd, int services)
{
    QStringList serviceNames;
    db::Statement ins;
    ins.prepare(&t, QStringLiteral("insert into SERVICOS (ID, SERVICO, VALOR) values (:ID, :S, :V)"));
    for (int i = 0; i < services; ++i) {
        serviceNames.append(QString::fromUtf8(kServices[i]));
        // The value lies between 5000 and 54999 cents and is passed with scale -2, that is 50.00
        // to 549.99.
        const qint64 cents = 5000 + rnd.bounded(50000);
        ins.execute(&t, ins.inputMessage([&](const QString& n) {
            if (n == u"ID") return db::Value::ofInt(i + 1);
            // last() is the name appended just above for this i.
            if (n == u"S") return db::Value::ofText(serviceNames.last());
            return db::Value::ofInt(cents, -2);
        }));
    }
    return serviceNames;
}

void fillVehicles(db::Transaction& t, QRandomGenerator& rnd, int vehicles, const QStringList& codes,
                  const QStringList& serviceNames)
{
    db::Statement ins;
    ins.prepare(&t, QStringLiteral("insert into CARROS (ID, NOME, PROTOCOLO, VEICULO, PLACA, COR, ANO, DATA, ESCRITORIO, "
                                   "DATACADASTRO, DATA_PROTOCOLO, TIPOSERVICO) values (:ID, :NOME, :PROTOCOLO, :VEICULO, "
                                   ":PLACA, :COR, :ANO, :DATA, :ESCRITORIO, :DATACADASTRO, :DATA_PROTOCOLO, :TIPOSERVICO)"));
    const QDate firstDay(2019, 1, 2);
    const int span = int(firstDay.daysTo(QDate(2026, 12, 10)));
    for (int i = 1; i <= vehicles; ++i) {
        // Protocols rise with their dates, as an office hands them out day after day.
        const QDate protocolDay = firstDay.addDays(qint64(i) * span / std::max(1, vehicles));
        // The entry date falls 0–3 days after the protocol, and the saved date 0–29 days after the
        // entry.
        const QDate entry = protocolDay.addDays(rnd.bounded(0, 4));
        const QDate saved = entry.addDays(rnd.bounded(0, 30));
        QString plate;
        for (int k = 0; k < 3; ++k) plate += QChar(u'A' + rnd.bounded(26));
        // The plate is three letters and four zero-padded digits: a drawn 42 gives "0042".
        plate += QString::number(rnd.bounded(10000)).rightJustified(4, u'0');
        const QString name = pick(rnd, kFirst) + u' ' + pick(rnd, kLast) + u' ' + pick(rnd, kLast);
        // The year lies between 1995 and 2026, because the upper bound is exclusive.
        const QString year = QString::number(rnd.bounded(1995, 2027));
        // With no offices or no services, the field is written as empty text.
        const QString office = codes.isEmpty() ? QString() : codes[rnd.bounded(int(codes.size()))];
        const QString service = serviceNames.isEmpty() ? QString() : serviceNames[rnd.bounded(int(serviceNames.size()))];
        const QString vehicle = pick(rnd, kVehicles);
        const QString colour = pick(rnd, kColours);
        ins.execute(&t, ins.inputMessage([&](const QString& n) -> db::Value {
            // ID and protocol are both i, which is why protocols rise with protocolDay.
            if (n == u"ID" || n == u"PROTOCOLO") return db::Value::ofInt(i);
            if (n == u"NOME") return db::Value::ofText(name);
            if (n == u"VEICULO") return db::Value::ofText(vehicle);
            if (n == u"PLACA") return db::Value::ofText(plate);
            if (n == u"COR") return db::Value::ofText(colour);
            if (n == u"ANO") return db::Value::ofText(year);
            if (n == u"DATA") return db::Value::ofDate(entry);
            if (n == u"ESCRITORIO") return db::Value::ofText(office);
            if (n == u"DATACADASTRO") return db::Value::ofDate(saved);
            if (n == u"DATA_PROTOCOLO") return db::Value::ofDate(protocolDay);
            return db::Value::ofText(service);
        }));
        // Every 100000 rows the work so far is committed while the transaction and the prepared
        // statement stay usable.
        if (i % 100000 == 0) t.commitRetaining();
    }
}

} // namespace

void fillDemo(const QString& path, const DemoSize& size, unsigned seed, const QStringList& params)
{
    QRandomGenerator rnd(seed);
    Session session(path, params);
    db::Transaction& t = session.transaction;

    // The counts are capped at the lists' sizes because fillOffices and fillServices index those
    // lists by position.
    const int offices = std::min<int>(size.offices, int(std::size(kOffices)));
    const int services = std::min<int>(size.services, int(std::size(kServices)));
    const QStringList codes = fillOffices(t, rnd, offices);
    const QStringList serviceNames = fillServices(t, rnd, services);
    fillVehicles(t, rnd, size.vehicles, codes, serviceNames);
    // GERAIS gets its row only when vehicles were written, and it holds the last protocol number.
    if (size.vehicles > 0) {
        db::executeImmediate(&t, QStringLiteral("insert into GERAIS (PROTOCOLO) values (") + sql::number(size.vehicles) + u')');
    }
    // Each generator is set to the highest ID written, so the next generated ID follows on; with
    // zero vehicles CARROS_K is set to 0.
    db::executeImmediate(&t, QStringLiteral("SET GENERATOR CARROS_K TO ") + sql::number(size.vehicles));
    db::executeImmediate(&t, QStringLiteral("SET GENERATOR DESPACHANTE_K TO ") + sql::number(offices));
    db::executeImmediate(&t, QStringLiteral("SET GENERATOR SERVICOS_K TO ") + sql::number(services));
    // Everything not already committed every 100000 vehicles is committed here in one go.
    t.commit();
    session.database.close();
}

} // namespace schema
