#pragma once
// Work done in a transaction of its own on a connection: committed when the work returns, rolled
// back when it throws, the first failure the one thrown.
#include "data/Engine.h"

namespace db {

template <class F>
void inTransaction(Database& d, const QStringList& params, F&& f)
{
    Transaction t(&d);
    t.params = params;
    t.start();
    try {
        f(t);
        t.commit();
    } catch (...) {
        if (t.active()) {
            try {
                t.rollback();
            } catch (const Error&) {
                // The first failure is the one worth telling.
            }
        }
        throw;
    }
}

// Every row of a select without parameters, read in a transaction of its own.
inline std::vector<std::vector<Value>> readInTransaction(Database& d, const QStringList& params, const QString& sql)
{
    std::vector<std::vector<Value>> out;
    inTransaction(d, params, [&](Transaction& t) {
        Statement st;
        st.prepare(&t, sql);
        out = st.readAll(&t, {});
        st.release();
    });
    return out;
}

} // namespace db
