/*
 * Reads and writes the program's settings in an INI file through ini::read and ini::write, with
 * each setting's section and key name written once in a Key that points at its field of
 * Configuracao or Credentials. Startup loading fills the record and writes default backup folders
 * into the file when they are empty. The tool loader reads the same keys with no defaults, plus
 * the credentials. Saving the options writes the flags and folders, then reads them back so the
 * record shows what the file holds. accessProblem checks the file against the effective user's
 * rights and returns a Portuguese message, or the empty text.
 */
#include "common/Configuracao.h"
#include "common/IniFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// After construction the folder always ends in '/'; an empty text becomes "/".
ConfigPaths::ConfigPaths(QString folder) : m_folder(std::move(folder))
{
    if (!m_folder.endsWith(u'/')) m_folder += u'/';
}

namespace config {
namespace {

// Where each field of the record lives in the file: the one place the key names are written.
struct Key {
    const char* section;
    const char* name;
    QString Configuracao::*field;            // a key of the shared record
    QString Credentials::*credential = nullptr; // or one of the credentials (field null)
};
constexpr Key kCaminho{"REDE", "CAMINHO", &Configuracao::Caminho};
constexpr Key kOrigem{"REDE", "ORIGEM_BACKUP", &Configuracao::OrigemBackup};
constexpr Key kDestino{"REDE", "DESTINO_BACKUP", &Configuracao::DestinoBackup};
constexpr Key kIniciarAberto{"OPCOES", "INICIARABERTO", &Configuracao::IniciarAberto};
constexpr Key kProtocoloAutomatico{"OPCOES", "PROTOCOLO_AUTOMATICO", &Configuracao::ProtocoloAutomatico};
constexpr Key kUmNovoAposSalvar{"OPCOES", "UM_NOVO_APOS_SALVAR", &Configuracao::UmNovoAposSalvar};
constexpr Key kCampoCor{"OPCOES", "CAMPOCOR", &Configuracao::CampoCor};
constexpr Key kCampoData{"OPCOES", "CAMPODATA", &Configuracao::CampoData};
constexpr Key kCampoEscritorio{"OPCOES", "CAMPOESCRITORIO", &Configuracao::CampoEscritorio};
constexpr Key kCampoServico{"OPCOES", "CAMPOSERVICO", &Configuracao::CampoServico};
constexpr Key kVersao{"DADOS", "VERSAO", &Configuracao::Versao};
constexpr Key kUsuario{"REDE", "USUARIO", nullptr, &Credentials::user};
constexpr Key kSenha{"REDE", "SENHA", nullptr, &Credentials::password};
// Neither a field nor a credential: it is read only through read() in loadServerWait, never
// through readKeys, readWithDefault or readCredentials, which dereference the member pointer.
constexpr Key kEsperaServidor{"REDE", "ESPERA_SERVIDOR", nullptr};

QString read(const QString& file, const Key& k) { return ini::read(file, QString::fromLatin1(k.section), QString::fromLatin1(k.name)); }
void write(const QString& file, const Key& k, const QString& value)
{
    ini::write(file, QString::fromLatin1(k.section), QString::fromLatin1(k.name), value);
}

// Reads each key into its field, in the order given: the order is the file's history.
void readKeys(const QString& file, std::initializer_list<Key> keys, Configuracao& c)
{
    for (const Key& k : keys) c.*k.field = read(file, k);
}

QString flagText(bool on) { return on ? QStringLiteral("T") : QStringLiteral("F"); }

// The default is written only when the key is missing or empty, and then read back rather than
// assigned, so the field holds what the file now stores.
void readWithDefault(const QString& file, const Key& k, const QString& def, Configuracao& c)
{
    c.*k.field = read(file, k);
    if (!(c.*k.field).isEmpty()) return;
    write(file, k, def);
    c.*k.field = read(file, k);
}
} // namespace

namespace {
Credentials readCredentials(const QString& file)
{
    Credentials cr;
    for (const Key& k : {kUsuario, kSenha}) cr.*k.credential = read(file, k);
    return cr;
}
} // namespace

namespace {
// Names the effective user, whose ids faccessat checks with AT_EACCESS; with no passwd entry it
// gives the number, such as "1001".
QString userName()
{
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
}

// Looks at the process's own groups, set when the session began, which is why the message asks to
// log in again; if the list changes between the two getgroups calls the counts differ and it
// answers false.
bool inGroup(gid_t gid)
{
    if (::getegid() == gid) return true;
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(size_t(std::max(n, 0)));
    if (n > 0 && ::getgroups(n, groups.data()) == n)
        for (gid_t g : groups)
            if (g == gid) return true;
    return false;
}
} // namespace

QString accessProblem(const ConfigPaths& paths)
{
    const QString file = paths.iniFile();
    const QByteArray native = QFile::encodeName(file);
    auto told = [&](const QString& what) {
        return QStringLiteral("O usuário %1 não tem permissão para %2 o arquivo %3: peça para ser incluído no grupo "
                              "firebird e entre de novo na sessão.")
            .arg(userName(), what, file);
    };
    struct stat st {};
    // Any other stat failure, such as a missing file, reports no problem here; the loaders then
    // return false through ini::exists.
    if (::stat(native.constData(), &st) != 0) return errno == EACCES ? told(QStringLiteral("ler")) : QString(); // a folder closed to them
    // Only EACCES counts as denied, so another failure, such as a read-only file system, is not
    // reported as a permission problem.
    auto denied = [&](int mode) { return ::faccessat(AT_FDCWD, native.constData(), mode, AT_EACCESS) != 0 && errno == EACCES; };
    if (denied(R_OK)) return told(QStringLiteral("ler"));
    // Writable by its group, which the user is not in (or not yet, in this session).
    if (denied(W_OK) && (st.st_mode & S_IWGRP) && !inGroup(st.st_gid))
        return told(QStringLiteral("gravar"));
    return {};
}

// Returns false only when the file is absent; the backup folders get defaults written into the
// file, while the flags stay empty when their keys are absent.
bool loadAtStartup(const ConfigPaths& paths, Configuracao& c)
{
    const QString f = paths.iniFile();
    if (!ini::exists(f)) return false;
    readKeys(f, {kCaminho}, c);
    readWithDefault(f, kOrigem, paths.defaultOrigin(), c);
    readWithDefault(f, kDestino, paths.defaultDestination(), c);
    readKeys(f,
             {kIniciarAberto, kProtocoloAutomatico, kUmNovoAposSalvar, kCampoCor, kCampoData, kCampoEscritorio,
              kCampoServico, kVersao},
             c);
    return true;
}

Credentials loadCredentials(const ConfigPaths& paths)
{
    if (!ini::exists(paths.iniFile())) return {};
    return readCredentials(paths.iniFile());
}

// The trimmed value must be a whole number from 1 to 3600: " 30 " gives 30, while "0", "4000",
// "abc" or an absent key give kEsperaServidorPadrao.
int loadServerWait(const ConfigPaths& paths)
{
    if (!ini::exists(paths.iniFile())) return kEsperaServidorPadrao;
    bool ok = false;
    const int seconds = read(paths.iniFile(), kEsperaServidor).trimmed().toInt(&ok);
    return ok && seconds >= 1 && seconds <= 3600 ? seconds : kEsperaServidorPadrao;
}

// Unlike loadAtStartup it writes no defaults, so absent backup folders stay empty.
bool readForTool(const QString& iniFile, Configuracao& c, Credentials& credentials)
{
    if (!ini::exists(iniFile)) return false;
    readKeys(iniFile,
             {kCaminho, kIniciarAberto, kProtocoloAutomatico, kOrigem, kDestino, kCampoCor, kCampoData,
              kCampoEscritorio, kCampoServico, kVersao, kUmNovoAposSalvar},
             c);
    credentials = readCredentials(iniFile);
    return true;
}

void stampVersion(const ConfigPaths& paths, Configuracao& c, const QString& programVersion)
{
    if (programVersion == c.Versao) return;
    write(paths.iniFile(), kVersao, programVersion);
    readKeys(paths.iniFile(), {kVersao}, c);
}

// Stored as typed, untrimmed, unlike saveFolder.
void saveLocation(const ConfigPaths& paths, const QString& folderAsTyped) { write(paths.iniFile(), kCaminho, folderAsTyped); }

// Strips white space and control characters from both ends only: " /mnt/bk/" followed by a
// carriage return gives "/mnt/bk/"; a text of nothing but such characters gives the empty text.
QString trimmedFolder(const QString& text)
{
    auto cut = [](QChar c) { return c.isSpace() || c.category() == QChar::Other_Control; };
    qsizetype b = 0, e = text.size();
    while (b < e && cut(text[b])) ++b;
    while (e > b && cut(text[e - 1])) --e;
    return text.mid(b, e - b);
}

// "/bk/ " passes and "/bk" does not; a final backslash counts as well.
bool isFolderText(const QString& text)
{
    const QString t = trimmedFolder(text);
    return t.endsWith(u'\\') || t.endsWith(u'/');
}

void saveFlags(const ConfigPaths& paths, const OptionsInput& in)
{
    const std::pair<Key, bool> flags[] = {{kIniciarAberto, in.iniciarAberto},     {kCampoCor, in.campoCor},
                                          {kCampoData, in.campoData},             {kCampoEscritorio, in.campoEscritorio},
                                          {kCampoServico, in.campoServico},       {kProtocoloAutomatico, in.protocoloAutomatico},
                                          {kUmNovoAposSalvar, in.umNovoAposSalvar}};
    for (const auto& [key, on] : flags) write(paths.iniFile(), key, flagText(on));
}

// A text not ending in a separator writes nothing and returns false; otherwise the trimmed text is
// stored.
bool saveFolder(const ConfigPaths& paths, Folder which, const QString& asTyped)
{
    if (!isFolderText(asTyped)) return false;
    write(paths.iniFile(), which == Folder::Origem ? kOrigem : kDestino, trimmedFolder(asTyped));
    return true;
}

bool reloadOptions(const ConfigPaths& paths, Configuracao& c)
{
    const QString f = paths.iniFile();
    if (!ini::exists(f)) return false;
    readKeys(f,
             {kOrigem, kDestino, kIniciarAberto, kCampoCor, kCampoData, kCampoEscritorio, kCampoServico,
              kProtocoloAutomatico, kUmNovoAposSalvar},
             c);
    return true;
}

// The folders' results are not checked: a folder text without a final separator leaves the file's
// earlier value, which reloadOptions then puts back into c.
bool saveOptions(const ConfigPaths& paths, const OptionsInput& in, Configuracao& c)
{
    saveFlags(paths, in);
    saveFolder(paths, Folder::Origem, in.origem);
    saveFolder(paths, Folder::Destino, in.destino);
    return reloadOptions(paths, c);
}

} // namespace config
