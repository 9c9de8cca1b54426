// qx-backup [--config FILE] [--dias N] [--copia-externa FOLDER]: the backup window's archive,
// made without a window, as the server's nightly job runs it. The connection named by the
// configuration freezes the database while its file, read from the backup origin folder, is
// written into a new archive in the destination folder. The archive is then proved restorable
// (unpacked, validated by the engine, each table's rows counted against the database at the
// freeze) and the run recorded in the database; only then is it copied elsewhere when asked, and
// are archives older than N days removed.
// qx-backup --verificar ARCHIVE: the same proof for any archive, before a restore.
#include "common/ArchiveName.h"
#include "common/Clock.h"
#include "common/CommandLine.h"
#include "common/Configuracao.h"
#include "data/BackupCheck.h"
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
    "uso: qx-backup [--config ARQUIVO] [--dias N] [--copia-externa PASTA]\n"
    "     qx-backup --verificar ARQUIVO [--config ARQUIVO]\n"
    "\n"
    "Faz a cópia de segurança do banco de dados do corvanta QX em uso, sem parar o servidor:\n"
    "um arquivo novo bdDDMMAAAA-HHMMSS.zip com BD.GDB dentro, como a janela de Backup faz.\n"
    "A cópia só conta como boa depois de provada: descompactada numa pasta temporária, validada\n"
    "pelo Firebird (como gfix -v -full) e com as linhas de cada tabela iguais às do banco no\n"
    "momento da cópia. O resultado fica registrado na tabela QX_BACKUP_RUNS do banco.\n"
    "\n"
    "  --config ARQUIVO  o arquivo de configuração (padrão: /etc/corvanta-qx/servidor.ini), com\n"
    "                    REDE/CAMINHO (como as estações chegam ao banco), REDE/ORIGEM_BACKUP (a pasta\n"
    "                    do arquivo BD.GDB nesta máquina), REDE/DESTINO_BACKUP (a pasta das cópias),\n"
    "                    REDE/USUARIO e REDE/SENHA (o dono do banco)\n"
    "  --dias N          depois de uma cópia provada, apaga da pasta de destino as cópias com mais\n"
    "                    de N dias (de 1 a 36500); só apaga cópias feitas por este programa\n"
    "  --copia-externa PASTA\n"
    "                    depois de uma cópia provada, copia o arquivo também para essa pasta (um\n"
    "                    disco montado ou um compartilhamento) e confere a cópia; --dias vale lá também\n"
    "  --verificar ARQUIVO\n"
    "                    só prova que esse arquivo de cópia pode ser restaurado e mostra as linhas de\n"
    "                    cada tabela (\"TABELA linhas\", uma por linha); sai com 0 se pode, com 1 e o\n"
    "                    motivo se não pode\n"
    "  --help            mostra este texto\n";

int usage(const QString& problem = {})
{
    if (!problem.isEmpty()) std::fprintf(stderr, "qx-backup: %s\n\n", problem.toLocal8Bit().constData());
    std::fputs(kUsage, stderr);
    return 2;
}

int fail(const QString& text)
{
    std::fprintf(stderr, "qx-backup: %s\n", text.toLocal8Bit().constData());
    return 1;
}

void say(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Retention in one folder: what the plan removes, printed one by one; what it keeps, said why.
void applyRetention(const QString& folder, const QDateTime& now, int days, const QString& justWritten)
{
    const backupcheck::RetentionPlan plan = backupcheck::planRetention(folder, now, days, justWritten);
    for (const QString& old : plan.remove) {
        if (QFile::remove(old)) say(QStringLiteral("removida: %1").arg(old));
        else fail(QStringLiteral("não foi possível remover %1").arg(old));
    }
    for (const backupcheck::Kept& k : plan.kept) say(QStringLiteral("mantido: %1 (%2)").arg(k.path, k.why));
}

// --verificar: the archive's proof alone, for a restore.
int verifyOnly(const QString& archiveFile, const QString& configFile)
{
    Credentials credentials;
    if (!configFile.isEmpty()) {
        Configuracao ignored;
        if (!config::readForTool(configFile, ignored, credentials))
            return fail(QStringLiteral("arquivo de configuração não encontrado: %1").arg(configFile));
    }
    const backupcheck::Verdict v = backupcheck::verify(archiveFile, schema::connectParams(credentials));
    if (!v.ok) return fail(QStringLiteral("a cópia %1 não pode ser restaurada: %2").arg(archiveFile, v.reason));
    std::fputs(backupcheck::describe(v.counts).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
    return 0;
}

// Records the run where every workstation reads it; a database without the table is told, not failed.
bool record(db::Database& connection, backupcheck::Run run)
{
    run.finishedAt = Clock::instance().now();
    try {
        if (!backupcheck::recordRun(connection, run))
            fail(QStringLiteral("o banco não tem a tabela QX_BACKUP_RUNS; o resultado desta cópia não foi registrado "
                                "(qx-mkdb --atualizar cria a tabela)"));
        return true;
    } catch (const std::exception& e) {
        fail(QStringLiteral("não foi possível registrar o resultado da cópia no banco: %1")
                 .arg(QString::fromStdString(e.what()).simplified()));
        return false;
    }
}

// What the command line asks for.
struct Options {
    QString configFile; // as given; empty: none given
    int days = 0;       // 0: no retention
    QString elsewhere;  // --copia-externa's folder; empty: none
    bool verifying = false;
    QString archiveToVerify;
};

// Reads the command line into o; an exit status when the run ends here (a usage problem, --help),
// -1 when it goes on.
int readArguments(const QStringList& arguments, Options& o)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{"help", "h"});
    const QCommandLineOption configOption("config", {}, "ARQUIVO");
    const QCommandLineOption daysOption("dias", {}, "N");
    const QCommandLineOption elsewhereOption("copia-externa", {}, "PASTA");
    const QCommandLineOption verifyOption("verificar", {}, "ARQUIVO");
    parser.addOptions({help, configOption, daysOption, elsewhereOption, verifyOption});
    const QString problem = cli::parse(parser, arguments, {"config", "dias", "copia-externa", "verificar"},
                                       [](const QString& option) {
                                           if (option == u"dias") return QStringLiteral("--dias pede um número inteiro de 1 a 36500");
                                           if (option == u"copia-externa") return QStringLiteral("falta a pasta depois de --copia-externa");
                                           return QStringLiteral("falta o arquivo depois de --%1").arg(option);
                                       });
    if (!problem.isEmpty()) return usage(problem);
    if (parser.isSet(help)) return usage();
    if (!parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("argumento inesperado: ") + parser.positionalArguments().first());
    if (parser.isSet(configOption) && parser.value(configOption).isEmpty()) return usage("falta o arquivo depois de --config");
    o.configFile = parser.value(configOption);
    if (parser.isSet(daysOption)) {
        bool ok = false;
        o.days = parser.value(daysOption).toInt(&ok);
        if (!ok || o.days < 1 || o.days > backupcheck::kMaxDays) return usage("--dias pede um número inteiro de 1 a 36500");
    }
    o.elsewhere = parser.value(elsewhereOption).trimmed();
    if (parser.isSet(elsewhereOption) && o.elsewhere.isEmpty()) return usage("falta a pasta depois de --copia-externa");

    o.verifying = parser.isSet(verifyOption);
    if (o.verifying) {
        if (parser.isSet(daysOption) || parser.isSet(elsewhereOption))
            return usage("--verificar não se combina com --dias nem com --copia-externa");
        if (parser.value(verifyOption).isEmpty()) return usage("falta o arquivo depois de --verificar");
        o.archiveToVerify = parser.value(verifyOption);
    }
    return -1;
}

// What the configuration names for a backup.
struct Source {
    Configuracao c;
    Credentials credentials;
    QString databaseFile; // the file as this machine reads it
    QString destination;
};

// Reads and checks the configuration; an exit status when it cannot be used, -1 otherwise.
int readSource(const QString& configFile, Source& s)
{
    if (!config::readForTool(configFile, s.c, s.credentials))
        return fail(QStringLiteral("arquivo de configuração não encontrado: %1").arg(configFile));
    if (!config::isFolderText(s.c.OrigemBackup) || !config::isFolderText(s.c.DestinoBackup))
        return fail(QStringLiteral("ORIGEM_BACKUP e DESTINO_BACKUP de %1 devem terminar com \"/\"").arg(configFile));
    s.databaseFile = s.c.OrigemBackup.trimmed() + QStringLiteral("BD.GDB");
    s.destination = s.c.DestinoBackup.trimmed();
    if (!QFileInfo(s.databaseFile).isFile())
        return fail(QStringLiteral("Erro - Banco de dados não encontrado no caminho de ORIGEM: %1").arg(s.databaseFile));
    return -1;
}

// The file copied into a new archive under the freeze, the rows counted at the freeze; throws
// what the copy met.
QString writeArchive(db::Database& connection, const Source& s, const QDateTime& now, backupcheck::RowCounts& atFreeze,
                     QStringList& removedStaging)
{
    if (!QDir().mkpath(s.destination))
        throw db::Error(QStringLiteral("não foi possível criar a pasta de destino %1").arg(s.destination));
    safecopy::Request r;
    r.databaseFile = s.databaseFile;
    r.folder = s.destination;
    r.archiveName = [now](int n) { return archive::name(now, n); };
    r.connection = &connection;
    // One snapshot begun right after the freeze: what it counts is what the frozen file holds,
    // unless a workstation commits in the few milliseconds between, which fails the proof
    // (a false alarm, never a wrong archive taken for good).
    r.whileFrozen = [&atFreeze](db::Database& frozen) { atFreeze = backupcheck::countRows(frozen); };
    safecopy::CopyJob job(r);
    job.start();
    const QString written = job.wait();
    removedStaging = job.result().removedStaging; // of archives whose writing never finished
    return written;
}

// --copia-externa: the proved archive copied and checked there; empty when that failed.
QString copyOut(const QString& written, const QString& elsewhere, backupcheck::Run& run)
{
    try {
        const QString copy = backupcheck::copyElsewhere(written, elsewhere);
        run.copyStatus = QStringLiteral("copiada e conferida: %1").arg(copy);
        say(QStringLiteral("cópia externa: %1").arg(copy));
        return copy;
    } catch (const std::exception& e) {
        run.copyStatus = QStringLiteral("falhou: %1").arg(QString::fromStdString(e.what()).simplified());
        fail(QStringLiteral("a cópia externa em %1 falhou: %2").arg(elsewhere, QString::fromStdString(e.what()).simplified()));
        return {};
    }
}

int backup(const Options& o)
{
    const QString configFile = o.configFile.isEmpty() ? QString::fromLatin1(kDefaultConfig) : o.configFile;
    Source s;
    if (const int rc = readSource(configFile, s); rc >= 0) return rc;

    // The freeze goes through the server that has the file open, as the workstations reach it.
    db::Database connection;
    connection.databaseName = s.c.Caminho + QStringLiteral("BD.GDB");
    connection.params = schema::connectParams(s.credentials);
    try {
        connection.connect();
    } catch (const std::exception& e) {
        return fail(QStringLiteral("não foi possível conectar ao banco de dados \"%1\". Motivo: %2")
                        .arg(connection.databaseName, QString::fromStdString(e.what()).simplified()));
    }

    const QDateTime now = Clock::instance().now(); // one reading names the archive
    backupcheck::RowCounts atFreeze;
    backupcheck::Run run;
    QString written;
    QStringList removedStaging;
    try {
        written = writeArchive(connection, s, now, atFreeze, removedStaging);
    } catch (const std::exception& e) {
        run.reason = QStringLiteral("Erro ao efetuar o Backup para o DESTINO especificado! %1 (%2)")
                         .arg(s.destination, QString::fromStdString(e.what()).simplified());
        record(connection, run);
        return fail(run.reason);
    }
    say(written);
    run.archive = written;
    run.sizeBytes = QFileInfo(written).size();

    // Counted good only once proved restorable; until then nothing is removed anywhere.
    const backupcheck::Verdict verdict = backupcheck::verify(written, connection.params, &atFreeze);
    if (!verdict.ok) {
        run.reason = QStringLiteral("a cópia %1 não pode ser restaurada: %2").arg(written, verdict.reason);
        record(connection, run);
        return fail(run.reason + QStringLiteral("; nenhuma cópia antiga foi apagada"));
    }
    run.verified = true;
    say(QStringLiteral("verificada: %1 tabelas, as linhas conferem com o banco no momento da cópia").arg(verdict.counts.size()));

    const QString elsewhereCopy = o.elsewhere.isEmpty() ? QString() : copyOut(written, o.elsewhere, run);
    const bool recorded = record(connection, run);
    try {
        connection.close();
    } catch (const std::exception&) {
        // The archive is written and proved; a connection that will not close changes nothing of it.
    }
    for (const QString& staging : removedStaging) say(QStringLiteral("removida: %1").arg(staging));

    if (o.days > 0) {
        applyRetention(s.destination, now, o.days, written);
        if (!elsewhereCopy.isEmpty()) applyRetention(o.elsewhere, now, o.days, elsewhereCopy);
    }
    const bool elsewhereFailed = !o.elsewhere.isEmpty() && elsewhereCopy.isEmpty();
    return recorded && !elsewhereFailed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    if (const int rc = readArguments(app.arguments(), o); rc >= 0) return rc;
    if (o.verifying) return verifyOnly(o.archiveToVerify, o.configFile);
    return backup(o);
}
