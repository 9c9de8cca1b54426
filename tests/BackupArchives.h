#pragma once
// Backup archives as tests make them: an archive of a database file as the backup writes it, and
// a database damaged where only the engine's validation looks.
#include "data/ZipWriter.h"
#include "tests/TestDb.h"

#include <QFile>
#include <QFileInfo>

// Writes folder/name holding `file` as the entry `entry`; returns its path (empty on failure).
inline QString archiveOf(const QString& file, const QString& folder, const QString& name,
                         const QString& entryName = QStringLiteral("BD.GDB"))
{
    auto in = std::make_shared<QFile>(file);
    if (!in->open(QIODevice::ReadOnly)) return {};
    zipw::Entry e;
    e.name = entryName;
    e.size = in->size();
    e.read = [in](char* buf, qint64 max) { return in->read(buf, max); };
    QString error;
    return zipw::writeNew(folder.endsWith(u'/') ? folder : folder + u'/', [name](int) { return name; }, e, 9, &error);
}

// Marks every b-tree page of the table's indexes as a data page. Counting the table's rows still
// works (it walks the data pages), but the engine's validation finds pages of the wrong kind.
// The file must be open nowhere. Returns how many pages were marked.
inline int damageIndexPages(const QString& dbFile, const QString& table)
{
    const int relation = readOnOtherConnection(dbFile, QStringLiteral("select RDB$RELATION_ID from RDB$RELATIONS where "
                                                                      "RDB$RELATION_NAME = '%1'").arg(table)).toInt();
    QFile f(dbFile);
    if (relation <= 0 || !f.open(QIODevice::ReadWrite)) return 0;
    QByteArray bytes = f.readAll();
    // The header page gives the page size; a b-tree page has type 7 and its table's id at byte 28.
    const int pageSize = int(quint8(bytes[16])) | (int(quint8(bytes[17])) << 8);
    int marked = 0;
    for (qint64 at = 0; pageSize > 0 && at + pageSize <= bytes.size(); at += pageSize) {
        const int rel = int(quint8(bytes[at + 28])) | (int(quint8(bytes[at + 29])) << 8);
        if (bytes[at] == 7 && rel == relation) {
            bytes[at] = 5;
            ++marked;
        }
    }
    f.seek(0);
    f.write(bytes);
    return marked;
}
