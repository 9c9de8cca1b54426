#pragma once
// Reading back the archives the program writes: for the tests and the benchmark only.
#include <QList>
#include <QString>

namespace zipw {

struct EntryInfo {
    QString name;
    qint64 size = 0;
    qint64 compressedSize = 0;
    int method = -1; // 8 for deflate
};

// The entries of an archive in their order; empty when it cannot be read (*error set).
QList<EntryInfo> entries(const QString& archive, QString* error = nullptr);

// Writes one entry's bytes to the file `to`; false with *error set when it cannot.
bool extract(const QString& archive, const QString& entry, const QString& to, QString* error = nullptr);

} // namespace zipw
