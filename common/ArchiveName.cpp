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
    static const QRegularExpression re(QStringLiteral("^bd(\\d{8}-\\d{6})(?:-([1-9]\\d{0,8}))?\\.zip$"));
    const QRegularExpressionMatch m = re.match(fileName);
    if (!m.hasMatch()) return {};
    const QDateTime t = QDateTime::fromString(m.captured(1), QStringLiteral("ddMMyyyy-HHmmss"));
    const int n = m.captured(2).isEmpty() ? 1 : m.captured(2).toInt();
    // The way back must give the same name: no 31st of February, no hour the clock skipped, no "-1".
    if (!t.isValid() || (!m.captured(2).isEmpty() && n < 2) || name(t, n) != fileName) return {};
    return t;
}

} // namespace archive
