#include "common/ArchiveName.h"

#include <QRegularExpression>

namespace archive {

QString name(const QDateTime& t, int n)
{
    const QString suffix = n > 1 ? QStringLiteral("-%1").arg(n) : QString();
    return QStringLiteral("bd") + t.toString(QStringLiteral("ddMMyyyy-HHmmss")) + suffix + QStringLiteral(".zip");
}

QDateTime timeOf(const QString& fileName)
{
    static const QRegularExpression re(QStringLiteral("^bd(\\d{8}-\\d{6})(?:-\\d+)?\\.zip$"));
    const QRegularExpressionMatch m = re.match(fileName);
    if (!m.hasMatch()) return {};
    return QDateTime::fromString(m.captured(1), QStringLiteral("ddMMyyyy-HHmmss"));
}

} // namespace archive
