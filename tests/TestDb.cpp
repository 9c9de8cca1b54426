/*
 * Gives each test its own copy of a database built from a recipe. Every recipe is built once per
 * test program into a shared temporary store, and later requests copy that file. Other helpers
 * open separate sessions to run or read SQL beside the program's connection.
 */
#include "tests/TestDb.h"

#include <QFile>
#include <QHash>

namespace {

// The built databases of this test program, by recipe, kept until it ends.
QString templateFor(const QString& recipe, const std::function<void(const QString&)>& build)
{
    // These statics live until the test program ends, so a recipe's file is reused by every later
    // TestDb.
    static QTemporaryDir store;
    static QHash<QString, QString> built;
    const auto it = built.constFind(recipe);
    if (it != built.constEnd()) return *it;
    // Files are named 0.GDB, 1.GDB, and so on, in build order.
    const QString path = store.path() + u'/' + QString::number(built.size()) + QStringLiteral(".GDB");
    // If the build throws, the recipe is not recorded, and the next request builds it again.
    build(path);
    built.insert(recipe, path);
    return path;
}

void emptyDatabase(const QString& path) { schema::createDatabaseFromFile(path, QStringLiteral(QX_SCHEMA_FILE)); }

} // namespace

// A negative count gives the recipe "demo:-1" and leaves the schema without data.
TestDb::TestDb(int vehicles)
    : TestDb(QStringLiteral("demo:%1").arg(vehicles), [vehicles](const QString& path) {
          if (vehicles < 0) return;
          schema::DemoSize s;
          s.vehicles = vehicles;
          schema::fillDemo(path, s);
      })
{
}

TestDb::TestDb(const QString& recipe, const std::function<void(const QString&)>& fill)
{
    m_path = m_dir.path() + QStringLiteral("/BD.GDB");
    const QString from = templateFor(recipe, [&](const QString& path) {
        emptyDatabase(path);
        if (fill) fill(path);
    });
    // A failed copy throws, so a test never runs against a missing file.
    if (!QFile::copy(from, m_path)) throw db::Error(QStringLiteral("Não foi possível copiar %1").arg(from));
}

std::unique_ptr<TDM> connectedDM(const QString& path)
{
    auto dm = std::make_unique<TDM>(path);
    dm->IBDatabase1.connect();
    dm->IBTransaction1.start();
    return dm;
}

void execOnOtherConnection(const QString& path, const QString& sql, const QStringList& params)
{
    schema::Session s(path, params);
    db::executeImmediate(&s.transaction, sql);
    s.transaction.commit();
    s.database.close();
}

QString readOnOtherConnection(const QString& path, const QString& sql, const QStringList& params)
{
    schema::Session s(path, params);
    db::Statement st;
    st.prepare(&s.transaction, sql);
    db::Cursor rs = st.openCursor(&s.transaction, {});
    // The row buffer is sized to the statement's output layout, which the decode below needs.
    std::vector<unsigned char> row(st.output().length);
    const bool found = rs.fetch(row.data());
    rs.close();
    const db::Value v = found ? db::decode(st.output().columns.at(0), row.data()) : db::Value::ofText("<none>");
    st.release();
    s.transaction.commit();
    s.database.close();
    // A null becomes "<null>" and a date becomes ISO text such as 2024-01-31.
    return v.isNull() ? QStringLiteral("<null>") : v.kind == db::Value::Date ? v.date.toString(Qt::ISODate) : v.asText();
}

QString readOrFailure(const QString& path, const QString& sql, const QStringList& params)
{
    try {
        // Any std::exception is turned into "<falha: ...>" text, so a test can compare the outcome
        // as a string.
        return readOnOtherConnection(path, sql, params);
    } catch (const std::exception& e) {
        return QStringLiteral("<falha: %1>").arg(QString::fromStdString(e.what()));
    }
}
