#pragma once
// A whole file's bytes (empty when it cannot be read), and a file written whole.
#include <QByteArray>
#include <QFile>
#include <QString>

inline QByteArray slurp(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void spit(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}
