// qx-mkdb [--config FILE] DATABASE [VEHICLES]: creates a database from the schema it carries,
// with demo offices, service types and VEHICLES generated vehicles when asked. DATABASE is a
// file of this machine (embedded engine) or "host:/path" / "host/port:/path" on a server.
#include "common/Configuracao.h"
#include "data/DatabaseFile.h"
#include "data/Engine.h"
#include "data/Schema.h"
#include "db/SchemaText.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

namespace {

const char* const kUsage =
    "uso: qx-mkdb [--config ARQUIVO] BANCO [VEICULOS]\n"
    "\n"
    "Cria um banco de dados novo do corvanta QX a partir do esquema que o programa traz consigo.\n"
    "\n"
    "  BANCO      o arquivo a criar: um caminho desta máquina (/opt/corvanta-qx/bd/BD.GDB)\n"
    "             ou um servidor Firebird (servidor:/caminho/BD.GDB ou servidor/porta:/caminho/BD.GDB)\n"
    "  VEICULOS   cria também escritórios, serviços e esse número de veículos de demonstração\n"
    "  --config ARQUIVO\n"
    "             lê o usuário e a senha do banco (REDE/USUARIO e REDE/SENHA) desse arquivo de\n"
    "             configuração; esse usuário será o dono do banco. Sem ele: SYSDBA, como o programa.\n"
    "  --help     mostra este texto\n"
    "\n"
    "Nada é criado se o arquivo já existe.\n";

int usage(const char* problem = nullptr)
{
    if (problem) std::fprintf(stderr, "qx-mkdb: %s\n\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

QByteArray local(const QString& s) { return s.toLocal8Bit(); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList positional;
    QString configFile;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--help" || a == u"-h") return usage();
        if (a == u"--config") {
            if (i + 1 >= args.size()) return usage("falta o arquivo depois de --config");
            configFile = args[++i];
        } else if (a.startsWith(u"--config=")) {
            configFile = a.mid(9);
        } else if (a == u"--") {
            positional += args.mid(i + 1);
            break;
        } else if (a.startsWith(u'-') && a.size() > 1) {
            return usage(local(QStringLiteral("opção desconhecida: ") + a).constData());
        } else {
            positional << a;
        }
    }
    if (positional.isEmpty()) return usage("falta o banco de dados a criar");
    if (positional.size() > 2) return usage("argumentos demais");
    int vehicles = -1;
    if (positional.size() == 2) {
        bool ok = false;
        vehicles = positional[1].toInt(&ok);
        if (!ok || vehicles < 0) return usage("VEICULOS deve ser um número inteiro, zero ou mais");
    }

    Credentials credentials;
    if (!configFile.isEmpty()) {
        Configuracao ignored;
        if (!config::readForTool(configFile, ignored, credentials)) {
            std::fprintf(stderr, "qx-mkdb: arquivo de configuração não encontrado: %s\n", local(configFile).constData());
            return 1;
        }
    }

    // A server's name is passed as given: only the server knows its paths.
    QString target = positional[0];
    if (DatabaseFile::isLocal(target)) {
        target = QFileInfo(target).absoluteFilePath();
        if (QFileInfo::exists(target)) {
            std::fprintf(stderr, "qx-mkdb: %s já existe; nada foi feito\n", local(target).constData());
            return 1;
        }
    }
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
    std::printf("%s\n", local(target).constData());
    return 0;
}
