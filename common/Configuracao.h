#pragma once
#include <QString>

// The options the main window holds for the whole run, as read from the
// configuration file: texts, not booleans ("T" is on; "F" and empty differ in places).
struct Configuracao {
    QString Caminho;
    QString IniciarAberto;
    QString ProtocoloAutomatico;
    QString OrigemBackup;
    QString DestinoBackup;
    QString CampoCor;
    QString CampoData;
    QString CampoEscritorio;
    QString CampoServico;
    QString Versao;
    QString UmNovoAposSalvar;

    // A flag is on only when it is exactly "T": "t", " T" and the empty text are off.
    static bool on(const QString& flag) { return flag == QLatin1String("T"); }
    // Exactly "F": the few places that tell "F" from an absent flag.
    static bool off(const QString& flag) { return flag == QLatin1String("F"); }
};

// Who the program logs in to the database as: REDE/USUARIO and REDE/SENHA. Kept apart from
// the options the windows share, so that the password travels only to the connection.
// No user named: SYSDBA with the program's own password, as every older installation has it.
struct Credentials {
    QString user;
    QString password;
    bool given() const { return !user.trimmed().isEmpty(); }
};

// Where the program keeps its file and the default folders beside it.
// The program's folder is fixed; tests hand in a temporary one.
class ConfigPaths {
public:
    explicit ConfigPaths(QString folder); // with or without the trailing "/"
    QString folder() const { return m_folder; }       // ends with "/"
    QString iniFile() const { return m_folder + QStringLiteral("corvantaCFG.ini"); }
    QString defaultOrigin() const { return m_folder + QStringLiteral("bd/"); }
    QString defaultDestination() const { return m_folder + QStringLiteral("bck/"); }
    QString defaultDatabase() const { return defaultOrigin() + QStringLiteral("BD.GDB"); }

private:
    QString m_folder;
};

// The program's own folder.
inline constexpr const char* kProgramFolder = "/opt/corvanta-qx/";

// The four ways the program touches the file, each key by key in a fixed order.
namespace config {

// Why the user running the program may not use its file, in the words the user reads: who,
// which file, and what to ask for. Empty when they may, or when the file simply is not there.
// Only a permission the user lacks counts: a file made read-only for everybody is not this.
QString accessProblem(const ConfigPaths& paths);

// Start-up load; writes the two backup defaults where their keys are empty.
// Leaves every field empty when the file is absent. Returns whether it was found.
bool loadAtStartup(const ConfigPaths& paths, Configuracao& c);

// Writes the stamp when it differs from Versao, then reads it back into Versao.
void stampVersion(const ConfigPaths& paths, Configuracao& c, const QString& programVersion);

// The location window's save: the text exactly as typed.
void saveLocation(const ConfigPaths& paths, const QString& folderAsTyped);

struct OptionsInput {
    bool iniciarAberto = false, campoCor = false, campoData = false, campoEscritorio = false,
         campoServico = false, protocoloAutomatico = false, umNovoAposSalvar = false;
    QString origem, destino; // as typed; written trimmed, and only when they pass the folder check
};

// A folder text without the blanks and control characters at its two ends (a tab or a line
// break pasted with it): the text that is checked, stored and used.
QString trimmedFolder(const QString& text);
// A folder text passes when, trimmed so, it ends with "\" or "/".
bool isFolderText(const QString& text);

// The settings window's save, step by step, for the window to speak between the steps.
// The seven flags, "T" or "F", in the file's order.
void saveFlags(const ConfigPaths& paths, const OptionsInput& in);
enum class Folder { Origem, Destino };
// Writes the folder, trimmed, when it passes the folder check; returns whether it did.
bool saveFolder(const ConfigPaths& paths, Folder which, const QString& asTyped);
// Reads the nine keys back into the record; false (the record unchanged) when the file is gone.
bool reloadOptions(const ConfigPaths& paths, Configuracao& c);

// The credentials, read at start-up beside the load (nothing is written).
Credentials loadCredentials(const ConfigPaths& paths);

// How long a call may wait for the database server before it is cancelled, in seconds:
// REDE/ESPERA_SERVIDOR, a whole number from 1 to 3600 (blanks around it ignored); absent, empty
// or anything else gives kEsperaServidorPadrao. Read at start-up; nothing is written.
constexpr int kEsperaServidorPadrao = 30;
int loadServerWait(const ConfigPaths& paths);

// A command-line tool's reading of a configuration file: the options and the credentials as
// they stand, no default written. False (nothing read) when the file is absent.
bool readForTool(const QString& iniFile, Configuracao& c, Credentials& credentials);

// The settings window's save. Returns false when the file is not found for the re-read
// (the flags and folders were written, the record is unchanged).
bool saveOptions(const ConfigPaths& paths, const OptionsInput& in, Configuracao& c);

} // namespace config
