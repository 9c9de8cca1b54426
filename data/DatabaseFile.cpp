#include "data/DatabaseFile.h"
#include "data/Engine.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

bool DatabaseFile::isLocal(const QString& name)
{
    if (name.startsWith(u"//") || name.startsWith(u"\\\\")) return false;
    // "x:" alone is a drive letter; a longer name before the colon is a host or a protocol,
    // and a host may carry its port or service after a "/" ("host/3050:/path").
    static const QRegularExpression remote(QStringLiteral("^[^/\\\\:]{2,}(/[^/\\\\:]+)?:"));
    return !remote.match(name).hasMatch();
}

void DatabaseFile::remember(const QString& name)
{
    m_known = false;
    if (!isLocal(name)) return;
    struct stat st {};
    if (::stat(QFile::encodeName(name).constData(), &st) != 0) return;
    m_path = name;
    m_dev = st.st_dev;
    m_ino = st.st_ino;
    m_known = true;
}

QString DatabaseFile::message(const QString& path)
{
    return QStringLiteral("O arquivo do banco de dados %1 foi movido, substituído ou removido enquanto o programa "
                          "estava aberto. Feche o programa e abra-o novamente.")
        .arg(path);
}

namespace {

enum class Found { Same, Other, Gone, Unknown };

// What is at the path now. A failed look that does not say the file is gone (a share that
// answers late, a stale handle, an interrupted call) is tried again, and then is no proof.
Found look(const QByteArray& path, dev_t dev, ino_t ino, struct stat& st)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (::stat(path.constData(), &st) == 0) return st.st_dev == dev && st.st_ino == ino ? Found::Same : Found::Other;
        if (errno == ENOENT || errno == ENOTDIR) return Found::Gone;
    }
    return Found::Unknown;
}

// Whether this process holds the file `st` describes open for writing: the embedded engine
// writes into the file at the path even though it is not the one taken at the connection (the
// engine opened it again, or the path reached it another way).
bool heldForWriting(const struct stat& st)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat held {};
        if (::stat(QFile::encodeName(fds.filePath(fd)).constData(), &held) != 0) continue;
        if (held.st_dev != st.st_dev || held.st_ino != st.st_ino) continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") + fd);
        if (!info.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray& line : info.readAll().split('\n')) {
            if (!line.startsWith("flags:")) continue;
            bool ok = false;
            const int flags = line.mid(6).trimmed().toInt(&ok, 8);
            if (ok && (flags & O_ACCMODE) != O_RDONLY) return true;
        }
    }
    return false;
}

} // namespace

void DatabaseFile::verify()
{
    if (!m_known) return;
    struct stat st {};
    switch (look(QFile::encodeName(m_path), m_dev, m_ino, st)) {
    case Found::Same:
    case Found::Unknown:
        return;
    case Found::Gone:
        break;
    case Found::Other:
        if (!heldForWriting(st)) break;
        m_dev = st.st_dev; // the file the engine writes into: known by this identity from now on
        m_ino = st.st_ino;
        return;
    }
    throw db::Error(message(m_path), db::Error::Kind::FileMoved);
}
