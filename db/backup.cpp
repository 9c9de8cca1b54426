// qx-backup [--config FILE] [--dias N]: the backup window's archive, made without a window,
// as the server's nightly job runs it. The connection named by the configuration freezes the
// database while its file, read from the backup origin folder, is written into a new archive
// in the destination folder; archives older than N days are then removed there.
#include "common/ArchiveName.h"
#include "common/Clock.h"
#include "common/Configuracao.h"
#include "data/CopyJob.h"
#include "data/Engine.h"
#include "data/SafeCopy.h"
#include "data/Schema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>

namespace {

const char* const kDefaultConfig = "/etc/corvanta-qx/servidor.ini";

const char* const kUsage =
    "uso: qx-backup [--config ARQUIVO] [--dias N]\n"
    "\n"
    "Faz a cópia de segurança do banco de dados do corvanta QX em uso, sem parar o servidor:\n"
    "um arquivo novo bdDDMMAAAA-HHMMSS.zip com BD.GDB dentro, como a janela de Backup faz.\n"
    "\n"
    "  --config ARQUIVO  o arquivo de configuração (padrão: /etc/corvanta-qx/servidor.ini), com\n"
    "                    REDE/CAMINHO (como as estações chegam ao banco), REDE/ORIGEM_BACKUP (a pasta\n"
    "                    do arquivo BD.GDB nesta máquina), REDE/DESTINO_BACKUP (a pasta das cópias),\n"
    "                    REDE/USUARIO e REDE/SENHA (o dono do banco)\n"
    "  --dias N          depois da cópia, apaga da pasta de destino as cópias com mais de N dias\n"
    "  --help            mostra este texto\n";

int usage(const char* problem = nullptr)
{
    if (problem) std::fprintf(stderr, "qx-backup: %s\n\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

int fail(const QString& text)
{
    std::fprintf(stderr, "qx-backup: %s\n", text.toLocal8Bit().constData());
    return 1;
}

// Archives of this destination whose name carries a time before the limit.
QStringList expired(const QString& folder, const QDateTime& limit)
{
    QStringList out;
    const QStringList names = QDir(folder).entryList({QStringLiteral("bd*.zip")}, QDir::Files, QDir::Name);
    for (const QString& n : names) {
        const QDateTime t = archive::timeOf(n);
        if (t.isValid() && t < limit) out << QDir(folder).filePath(n);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString configFile = QString::fromLatin1(kDefaultConfig);
    int days = 0;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString value;
        auto takeValue = [&](const QString& option) {
            if (a.startsWith(option + u'=')) {
                value = a.mid(option.size() + 1);
                return true;
            }
            if (a != option) return false;
            if (i + 1 >= args.size()) {
                value.clear();
                return true;
            }
            value = args[++i];
            return true;
        };
        if (a == u"--help" || a == u"-h") return usage();
        if (takeValue(QStringLiteral("--config"))) {
            if (value.isEmpty()) return usage("falta o arquivo depois de --config");
            configFile = value;
        } else if (takeValue(QStringLiteral("--dias"))) {
            bool ok = false;
            days = value.toInt(&ok);
            if (!ok || days < 1) return usage("--dias pede um número inteiro de 1 em diante");
        } else if (a.startsWith(u'-')) {
            return usage(("opção desconhecida: " + a.toLocal8Bit()).constData());
        } else {
            return usage(("argumento inesperado: " + a.toLocal8Bit()).constData());
        }
    }

    Configuracao c;
    Credentials credentials;
    if (!config::readForTool(configFile, c, credentials))
        return fail(QStringLiteral("arquivo de configuração não encontrado: %1").arg(configFile));
    if (!config::isFolderText(c.OrigemBackup) || !config::isFolderText(c.DestinoBackup))
        return fail(QStringLiteral("ORIGEM_BACKUP e DESTINO_BACKUP de %1 devem terminar com \"/\"").arg(configFile));
    const QString databaseFile = c.OrigemBackup.trimmed() + QStringLiteral("BD.GDB");
    const QString destination = c.DestinoBackup.trimmed();
    if (!QFileInfo(databaseFile).isFile())
        return fail(QStringLiteral("Erro - Banco de dados não encontrado no caminho de ORIGEM: %1").arg(databaseFile));

    // The freeze goes through the server that has the file open, as the workstations reach it.
    db::Database connection;
    connection.databaseName = c.Caminho + QStringLiteral("BD.GDB");
    connection.params = schema::connectParams(credentials);
    try {
        connection.connect();
    } catch (const std::exception& e) {
        return fail(QStringLiteral("não foi possível conectar ao banco de dados \"%1\". Motivo: %2")
                        .arg(connection.databaseName, QString::fromStdString(e.what()).simplified()));
    }

    const QDateTime now = Clock::instance().now(); // one reading names the archive
    QString written;
    QStringList removedStaging; // of archives whose writing never finished
    try {
        if (!QDir().mkpath(destination))
            return fail(QStringLiteral("não foi possível criar a pasta de destino %1").arg(destination));
        safecopy::Request r;
        r.databaseFile = databaseFile;
        r.folder = destination;
        r.archiveName = [now](int n) { return archive::name(now, n); };
        r.connection = &connection;
        safecopy::CopyJob job(r);
        job.start();
        written = job.wait();
        removedStaging = job.result().removedStaging;
    } catch (const std::exception& e) {
        return fail(QStringLiteral("Erro ao efetuar o Backup para o DESTINO especificado! %1 (%2)")
                        .arg(destination, QString::fromStdString(e.what()).simplified()));
    }
    try {
        connection.close();
    } catch (const std::exception&) {
        // The archive is written; a connection that will not close changes nothing of it.
    }
    std::printf("%s\n", written.toLocal8Bit().constData());
    for (const QString& staging : removedStaging) std::printf("removida: %s\n", staging.toLocal8Bit().constData());

    // Only after a good copy: a failing job never eats into the copies that are there.
    if (days > 0) {
        for (const QString& old : expired(destination, now.addDays(-days))) {
            if (QFile::remove(old)) std::printf("removida: %s\n", old.toLocal8Bit().constData());
            else std::fprintf(stderr, "qx-backup: não foi possível remover %s\n", old.toLocal8Bit().constData());
        }
    }
    std::fflush(stdout);
    return 0;
}
