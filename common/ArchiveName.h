#pragma once
// The names of the backup archives, the same from the backup window and from the server's
// nightly backup: "bd", ddmmyyyy, "-", hhnnss, ".zip".
#include <QDateTime>
#include <QString>

namespace archive {

// n > 1 names the n-th archive of the same second ("-n" before ".zip").
QString name(const QDateTime& t, int n = 1);

// The date and time an archive's file name carries; invalid for any other name. Only a name that
// name() gives is one: a real date and time, and a number, when there is one, from 2 on without
// leading zeros ("bd01022025-090503-01.zip" or "-1" are not).
QDateTime timeOf(const QString& fileName);

} // namespace archive
