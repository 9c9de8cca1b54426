// qx-mkdb [--config FILE] DATABASE [VEHICLES]: creates a database from the schema it carries,
// with demo offices, service types and VEHICLES generated vehicles when asked. DATABASE is a
// file of this machine (embedded engine) or "host:/path" / "host/port:/path" on a server.
// qx-mkdb --atualizar [--config FILE] DATABASE: adds the program's own tables an existing
// database lacks (a database made before they were).
#include "common/CommandLine.h"
#include "common/Configuracao.h"
#include "data/DatabaseFile.h"
#include "data/Engine.h"
#include "data/Schema.h"
#include "db/SchemaText.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

// The help text, printed to stderr both for --help and under any argument problem.
const char* const kUsage =
    "uso: qx-mkdb [--config ARQUIVO] BANCO [VEICULOS]\n"
    "     qx-mkdb --atualizar [--config ARQUIVO] BANCO\n"
    "\n"
    "Cria um banco de dados novo do corvanta QX a partir do esquema que o programa traz consigo.\n"
    "\n"
    "  BANCO      o arquivo a criar: um caminho desta máquina (/opt/corvanta-qx/bd/BD.GDB)\n"
    "             ou um servidor Firebird (servidor:/caminho/BD.GDB ou servidor/porta:/caminho/BD.GDB)\n"
    "  VEICULOS   cria também escritórios, serviços e esse número de veículos de demonstração\n"
    "  --config ARQUIVO\n"
    "             lê o usuário e a senha do banco (REDE/USUARIO e REDE/SENHA) desse arquivo de\n"
    "             configuração; esse usuário será o dono do banco. Sem ele: SYSDBA, como o programa.\n"
    "  --atualizar\n"
    "             num banco que já existe, cria só as tabelas do próprio programa que faltam nele\n"
    "             (QX_BACKUP_RUNS, o registro das cópias noturnas); as tabelas do escritório ficam\n"
    "             como estão. Pode ser repetido: o que já existe não muda.\n"
    "  --help     mostra este texto\n"
    "\n"
    "Sem --atualizar, nada é criado se o arquivo já existe.\n";

// Prints the problem, when there is one, above the help text and returns 2, which keeps a usage
// error apart from a failed run (1).
int usage(const QString& problem = {})
{
    if (!problem.isEmpty()) std::fprintf(stderr, "qx-mkdb: %s\n\n", problem.toLocal8Bit().constData());
    std::fputs(kUsage, stderr);
    return 2;
}

// Paths and names are printed in the local 8-bit encoding, so printf shows them as the terminal
// expects.
QByteArray local(const QString& s) { return s.toLocal8Bit(); }

} // namespace

// --atualizar: the program's own tables added where they are missing.
int update(const QString& name, const QStringList& params)
{
    QString target = name;
    // A local path is made absolute so that the existence check and the messages name the same
    // file; a server name stays as given. A missing local file stops here with 1, before any
    // connection is tried.
    if (DatabaseFile::isLocal(target)) {
        target = QFileInfo(target).absoluteFilePath();
        if (!QFileInfo::exists(target)) {
            std::fprintf(stderr, "qx-mkdb: %s não existe; nada foi feito\n", local(target).constData());
            return 1;
        }
    }
    try {
        // The returned list holds the tables that were created. An empty list means nothing was
        // missing, so a repeated run only prints the "nada a fazer" line and still returns 0.
        const QStringList added = schema::addMissingOwnTables(target, QString::fromUtf8(kSchemaText), params);
        for (const QString& t : added) std::printf("criada: %s em %s\n", local(t).constData(), local(target).constData());
        if (added.isEmpty()) std::printf("nada a fazer: %s já tem as tabelas do programa\n", local(target).constData());
    } catch (const db::Error& e) {
        std::fprintf(stderr, "qx-mkdb: não foi possível atualizar %s: %s\n", local(target).constData(), e.what());
        return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{"help", "h"});
    const QCommandLineOption configOption("config", {}, "ARQUIVO");
    const QCommandLineOption updateOption("atualizar");
    parser.addOptions({help, configOption, updateOption});
    // Options listed in {"config"} take a value; the callback words the message for one given
    // without it, and any problem ends in usage().
    const QString problem = cli::parse(parser, app.arguments(), {"config"}, [](const QString& option) {
        return QStringLiteral("falta o arquivo depois de --%1").arg(option);
    });
    if (!problem.isEmpty()) return usage(problem);
    if (parser.isSet(help)) return usage();
    const QStringList positional = parser.positionalArguments();
    const QString configFile = parser.value(configOption);
    // "--config=" with an empty value would otherwise pass as no --config at all and silently use
    // the default credentials.
    if (parser.isSet(configOption) && configFile.isEmpty()) return usage("falta o arquivo depois de --config");
    if (positional.isEmpty()) return usage(parser.isSet(updateOption) ? "falta o banco de dados a atualizar" : "falta o banco de dados a criar");
    // Creating takes BANCO and an optional VEICULOS, so at most two; --atualizar takes only BANCO.
    if (positional.size() > 2 || (parser.isSet(updateOption) && positional.size() > 1)) return usage("argumentos demais");
    // -1 means no demo data. 0 is accepted: "qx-mkdb x.GDB 0" still calls fillDemo with vehicles
    // 0, while "abc" or "-3" end in usage() with 2.
    int vehicles = -1;
    if (positional.size() == 2) {
        bool ok = false;
        vehicles = positional[1].toInt(&ok);
        if (!ok || vehicles < 0) return usage("VEICULOS deve ser um número inteiro, zero ou mais");
    }

    // Without --config the credentials stay default-constructed.
    Credentials credentials;
    if (!configFile.isEmpty()) {
        // readForTool also fills a Configuracao, which this tool does not use; a false return is
        // reported as a missing file, with 1.
        Configuracao ignored;
        if (!config::readForTool(configFile, ignored, credentials)) {
            std::fprintf(stderr, "qx-mkdb: arquivo de configuração não encontrado: %s\n", local(configFile).constData());
            return 1;
        }
    }

    // An update uses the same connection parameters that a creation would.
    if (parser.isSet(updateOption)) return update(positional[0], schema::connectParams(credentials));

    // A server's name is passed as given: only the server knows its paths.
    QString target = positional[0];
    if (DatabaseFile::isLocal(target)) {
        target = QFileInfo(target).absoluteFilePath();
        // Only a local file can be checked beforehand; an existing one is never overwritten.
        if (QFileInfo::exists(target)) {
            std::fprintf(stderr, "qx-mkdb: %s já existe; nada foi feito\n", local(target).constData());
            return 1;
        }
    }
    // A db::Error from either the creation or the demo fill is reported with exit code 1.
    try {
        const QStringList params = schema::connectParams(credentials);
        schema::createDatabase(target, QString::fromUtf8(kSchemaText), params);
        if (vehicles >= 0) {
            schema::DemoSize size;
            size.vehicles = vehicles;
            schema::fillDemo(target, size, 20261211, params);
        }
    } catch (const db::Error& e) {
        std::fprintf(stderr, "qx-mkdb: não foi possível criar %s: %s\n", local(target).constData(), e.what());
        return 1;
    }
    // On success the target goes to stdout, absolute when local, so a caller can read which file
    // was made.
    std::printf("%s\n", local(target).constData());
    return 0;
}
