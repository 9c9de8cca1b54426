#include "data/DatabaseFile.h"
#include "data/Engine.h"

#include <QFile>
#include <QRegularExpression>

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

void DatabaseFile::verify() const
{
    if (!m_known) return;
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0 || st.st_dev != m_dev || st.st_ino != m_ino)
        throw db::Error(message(m_path), db::Error::Kind::FileMoved);
}
