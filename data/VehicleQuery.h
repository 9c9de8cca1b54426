#pragma once
// The texts of the vehicle query that the search, the title click and the date filter
// write: restriction lines per column, the ordering clause, and the parameter values.
// Values always travel as parameters; only these fixed lines reach the statement text.
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vehiclequery {

// The ordering clause of a query text: from the last "ORDER BY" or "order by" (exactly
// these two forms) to the end, trimmed; empty when there is none.
QString OrdemAtual(const QString& text);

// Trims every character of code 32 or below at both ends.
QString trimControl(const QString& s);

// The typed term as the search uses it: its first 50 characters, a to z in capitals.
QString typedTerm(const QString& typed);

// A rewritten vehicle query: its lines and the parameter values, by name, as text.
struct Query {
    QStringList lines;
    QList<QPair<QString, QString>> params;
    // Dates as typed (dd/mm/yyyy); a blank, incomplete or impossible one fails the query.
    QList<QPair<QString, QString>> dates;
};

// The query that searches `column` (a field of the column list) for `term` (already
// through typedTerm and neither blank nor "*"), ordered by `order`.
// Throws std::invalid_argument for a column the search does not know.
Query byColumn(const QString& column, const QString& term, const QString& order);

// Every vehicle, ordered by `order`.
Query everything(const QString& order);

// The query text cut at the first "ORDER BY" or "order by", untrimmed; whole without one.
QString withoutOrder(const QString& text);

// The ordering line of a title click on `field`: descending when `descending`.
QString orderLine(const QString& field, bool descending);

// The lines of the query a title click on `field` opens: the kept query's lines cut before
// their ordering clause, then the ordering line. Its parameters are the kept query's.
QStringList orderedBy(const QStringList& keptLines, const QString& field, bool descending);

// The two lines of a date filter on `column`.
QStringList filterLines(const QString& column);

// The vehicles whose date `column` lies from `from` to `to`, both included, ordered by `order`.
Query byDates(const QString& column, const QString& from, const QString& to, const QString& order);

} // namespace vehiclequery

namespace db {
class Dataset;
}

namespace vehiclequery {

// Closes the dataset, gives it the query's lines and parameter values, and opens it. A value
// that fails leaves the dataset closed with the new lines.
void apply(db::Dataset& ds, const Query& c);

// A text split into lines at CR LF, CR or LF, as a list of lines takes a text: a break at the
// very end starts no further line.
QStringList textLines(const QString& text);

} // namespace vehiclequery
