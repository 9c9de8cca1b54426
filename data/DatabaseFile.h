#pragma once
// The database file an embedded connection opened, known by its device and inode, so that
// a file moved, replaced or removed under a running program is noticed before a save is
// reported as done (the engine would go on writing into the file that is no longer there).
#include <QString>

#include <sys/types.h>

class DatabaseFile {
public:
    // Whether the name is a file of this machine opened by the embedded engine
    // ("host:/path", "//host/…" and "inet://…" go to a server).
    static bool isLocal(const QString& databaseName);

    // Takes the identity of the file now at the path; nothing for a server's database.
    void remember(const QString& databaseName);
    void forget() { m_known = false; }

    // Throws db::Error when the file at the path is not the one that was opened: gone, or
    // another file that this process does not hold open for writing. A path that cannot be
    // looked at for another reason (a share answering late) is no proof, and passes.
    void verify();

    static QString message(const QString& path); // the reason given to the user

private:
    QString m_path;
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    bool m_known = false;
};
