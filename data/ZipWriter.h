#pragma once
// Our thin layer over libzip: a new archive of one entry read from a stream, placed under
// its final name only when complete and never over an existing file.
#include <QString>
#include <QStringList>

#include <functional>

namespace zipw {

// Fills buf with up to max bytes of the entry; returns the count (0 at the end), or -1 on failure.
using Reader = std::function<qint64(char* buf, qint64 max)>;

struct Entry {
    QString name;   // the entry's name inside the archive, no folder part
    qint64 size = 0; // exactly what the reader gives
    qint64 mtime = 0; // seconds since the epoch
    Reader read;
};

// Writes a new archive at prefix + nameFor(1), the entry deflated at level (1 to 9). When a file
// of that name is there already, prefix + nameFor(2), nameFor(3)… are tried, so that an existing
// file is never replaced. The archive is written under a hidden temporary name in the same folder
// and renamed at the end, so a failure (a full disk, a folder that cannot be written) leaves
// nothing under any final name. Returns the path taken, or the empty text with *error set.
QString writeNew(const QString& prefix, const std::function<QString(int n)>& nameFor, const Entry& entry, int level,
                 QString* error);

} // namespace zipw
