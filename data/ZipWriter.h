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
    // Rights on the entry (its external attributes) and on the archive file itself. The archive
    // is given `group` (-1: the writer's own); where the writer may not give it that group, the
    // group's rights are dropped, since they would go to another group.
    unsigned mode = 0600;
    int group = -1;
    // Called once the whole entry is in the archive, before the archive takes its final name;
    // false (with *why set) keeps it from taking it.
    std::function<bool(QString* why)> complete;
};

// Writes a new archive at prefix + nameFor(1), the entry deflated at level (1 to 9). When a file
// of that name is there already, prefix + nameFor(2), nameFor(3)… are tried, so that an existing
// file is never replaced. The archive is written into a hidden staging file of its own in the same
// folder (private until complete, locked while written) and renamed at the end, so a failure
// (a full disk, a folder that cannot be written, a reader that gives up) leaves nothing under any
// final name, and no staging file either. Returns the path taken, or the empty text with *error set.
QString writeNew(const QString& prefix, const std::function<QString(int n)>& nameFor, const Entry& entry, int level,
                 QString* error);

// Removes from a folder the staging files of archives whose writing never finished (the writer
// killed, its machine switched off), and only what this writer can tell is its own: a regular
// file of this user's, of one link, named "." + a backup archive's name ("bd", date, "-", time,
// ".zip") + "." + six letters or digits (an older writer's libzip file has six more), that no
// writer holds any more and that is empty or begins as a zip archive does. One still being
// written is left alone, and so is every other file. Returns how many were removed, their
// paths appended to *removed.
int removeAbandoned(const QString& folder, QStringList* removed = nullptr);

} // namespace zipw
