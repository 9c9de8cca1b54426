#pragma once
// Preparing database files: a new one from the schema script, and demo content.
#include "common/Configuracao.h"
#include "data/Engine.h"

#include <QString>
#include <QStringList>

namespace schema {

// The connection parameters for the credentials given; none given: SYSDBA with the
// program's password, as the program has always connected.
QStringList connectParams(const Credentials& credentials = {});

// A connection of its own with its one transaction started, as tools and tests open one.
struct Session {
    explicit Session(const QString& path, const QStringList& params = connectParams());
    db::Database database;
    db::Transaction transaction{&database};
};

// The statements of a script: split at ";", comments and blank lines dropped.
QStringList statements(const QString& scriptText);

// Creates path (it must not exist) and runs the script's statements in it.
// The database's owner is the user of the parameters.
void createDatabase(const QString& path, const QString& scriptText, const QStringList& params = connectParams());
void createDatabaseFromFile(const QString& path, const QString& scriptFile);

// Adds to an existing database the program's own tables of the script (named "QX_…") that it
// lacks, and nothing else; the office's tables are never touched. Returns the names added
// (none when all are there already).
QStringList addMissingOwnTables(const QString& path, const QString& scriptText, const QStringList& params = connectParams());

struct DemoSize {
    int vehicles = 0;
    int offices = 6;
    int services = 8;
};
// Fills a new database with generated offices, service types and vehicles,
// the counter in GERAIS and the generators set past the rows written.
void fillDemo(const QString& path, const DemoSize& size, unsigned seed = 20261211,
              const QStringList& params = connectParams());

} // namespace schema
