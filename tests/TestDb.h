#pragma once
// A database file in a temporary folder of its own, made from the project's schema script.
// Each kind of database is built once per test program and copied for every case that asks
// for it: building one costs about a second, copying it a few milliseconds.
#include "data/Schema.h"
#include "tests/TestFiles.h"

#include <QTemporaryDir>

#include <functional>

class TestDb {
public:
    explicit TestDb(int vehicles = -1); // -1: empty tables; otherwise the demo rows
    // Empty tables, then `fill` run once on the first copy asked for under `recipe`.
    TestDb(const QString& recipe, const std::function<void(const QString& path)>& fill);
    QString path() const { return m_path; }
    QString folder() const { return m_dir.path() + u'/'; }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

#include "data/U_DM.h"
#include <memory>

// A data module connected to a test database, as start-up leaves it.
std::unique_ptr<TDM> connectedDM(const QString& path);

// Runs one statement in its own committed transaction on a separate connection.
// params: how that connection logs in (a server's database: its own user).
void execOnOtherConnection(const QString& path, const QString& sql, const QStringList& params = schema::connectParams());
// The first column of the first row, read on a separate connection as another workstation
// sees it: "<none>" for no row, "<null>" for a null, dates as yyyy-mm-dd.
QString readOnOtherConnection(const QString& path, const QString& sql, const QStringList& params = schema::connectParams());
// The same, with a failure turned into a text that no comparison accepts, so that a test over a
// server of its own fails and still ends (stopping its server).
QString readOrFailure(const QString& path, const QString& sql, const QStringList& params = schema::connectParams());
