#pragma once
// The names of the backup archives, the same from the backup window and from the server's
// nightly backup: "bd", ddmmyyyy, "-", hhnnss, ".zip".
#include <QDateTime>
#include <QString>

namespace archive {

// n > 1 names the n-th archive of the same second ("-n" before ".zip").
QString name(const QDateTime& t, int n = 1);

// The date and time an archive's file name carries; invalid for any other name.
QDateTime timeOf(const QString& fileName);

} // namespace archive
