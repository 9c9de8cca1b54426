/*
 * Builds the vehicle query's statement lines and named parameter values for a column search, a
 * title click or a date filter, and loads them into a dataset. byColumn cuts the term to a length
 * per column and matches it as a prefix, a substring or a suffix through LIKE, while byYear keeps
 * only the patterns a short year can fit. orderedBy joins the kept lines with CR LF, cuts that
 * text before its first ordering clause, appends the new ordering line and splits the result again
 * with textLines. apply closes the dataset, sets the lines and then the values, and opens it last.
 */
#include "data/VehicleQuery.h"
#include "data/Dataset.h"

#include <stdexcept>

namespace vehiclequery {

namespace {

const QString kSelect = QStringLiteral("Select * from CARROS");

// The three lines that match values beginning with, containing or ending with the term.
Query threeLikes(const QString& column, const QString& t, const QString& order)
{
    Query c;
    c.lines = {kSelect, QStringLiteral("Where %1 LIKE   :pNOME1").arg(column),
               QStringLiteral("or    %1 LIKE   :pNOME2").arg(column), QStringLiteral("or    %1 LIKE   :pNOME3").arg(column),
               order};
    // For t = "FIAT" the three values are "FIAT%", "%FIAT%" and "%FIAT".
    c.params = {{QStringLiteral("pNOME1"), t + u'%'},
                {QStringLiteral("pNOME2"), u'%' + t + u'%'},
                {QStringLiteral("pNOME3"), u'%' + t}};
    return c;
}

Query byYear(const QString& t, const QString& order)
{
    Query c;
    c.lines = {kSelect, QStringLiteral("Where ANO LIKE   :pANO")};
    c.params = {{QStringLiteral("pANO"), t}};
    // The exact match is always kept, and each pattern is added only where the term is short
    // enough: "2" gets all four values, "19" gets "19", "%19%" and "%19", "199" gets "199" and
    // "%199", and "1999" gets the exact value alone.
    const qsizetype n = t.size();
    if (n == 1) {
        c.lines << QStringLiteral("or    ANO LIKE   :pANO1");
        c.params.append({QStringLiteral("pANO1"), t + u'%'});
    }
    if (n >= 1 && n <= 2) {
        c.lines << QStringLiteral("or    ANO LIKE   :pANO2");
        c.params.append({QStringLiteral("pANO2"), u'%' + t + u'%'});
    }
    if (n >= 1 && n <= 3) {
        c.lines << QStringLiteral("or    ANO LIKE   :pANO3");
        c.params.append({QStringLiteral("pANO3"), u'%' + t});
    }
    c.lines << order;
    return c;
}

} // namespace

QString trimControl(const QString& s)
{
    // Only characters at both ends are dropped: "\t AB C\n" gives "AB C".
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= 32) ++b;
    while (e > b && s[e - 1].unicode() <= 32) --e;
    return s.mid(b, e - b);
}

QString OrdemAtual(const QString& text)
{
    // Both forms are eight characters with no blank at either end, so a trimmed window of
    // eight characters equals one of them only where the form itself stands: the clause starts
    // at the last place either form stands.
    const qsizetype upper = text.lastIndexOf(QStringLiteral("ORDER BY"));
    const qsizetype lower = text.lastIndexOf(QStringLiteral("order by"));
    // With neither form present both indexes are -1, so the empty text comes back; "... order by
    // ANO\r\n" gives "order by ANO".
    const qsizetype p = std::max(upper, lower);
    return p < 0 ? QString() : trimControl(text.mid(p));
}

QString typedTerm(const QString& typed)
{
    QString t = typed.left(50);
    for (QChar& c : t)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 'a' + 'A');
    return t;
}

Query byColumn(const QString& column, const QString& term, const QString& order)
{
    if (column == u"NOME") return threeLikes(column, trimControl(term), order);
    if (column == u"VEICULO" || column == u"TIPOSERVICO") return threeLikes(column, trimControl(term.left(40)), order);
    if (column == u"ESCRITORIO") return threeLikes(column, trimControl(term.left(4)), order);
    if (column == u"ANO") return byYear(trimControl(term.left(4)), order);
    if (column == u"PROTOCOLO") {
        Query c;
        c.lines = {kSelect, QStringLiteral("Where PROTOCOLO LIKE   :pPROTOCOLO"), order};
        c.params = {{QStringLiteral("pPROTOCOLO"), trimControl(term)}};
        return c;
    }
    if (column == u"PLACA") {
        const QString t = trimControl(term.left(7));
        // Only a plate of seven characters after trimming uses equality: "ABC1234" matches
        // exactly, while "ABC12" falls through to the LIKE search.
        if (t.size() == 7) {
            Query c;
            c.lines = {kSelect, QStringLiteral("Where PLACA = :pNOME1"), order};
            c.params = {{QStringLiteral("pNOME1"), t}};
            return c;
        }
        // A partial plate: its first five places, blanks included, matched anywhere.
        return threeLikes(column, trimControl(term.left(5)), order);
    }
    throw std::invalid_argument("coluna de pesquisa desconhecida: " + column.toStdString());
}

Query everything(const QString& order) { return {{kSelect, order}, {}, {}}; }

QString withoutOrder(const QString& text)
{
    const qsizetype upper = text.indexOf(QStringLiteral("ORDER BY"));
    const qsizetype lower = text.indexOf(QStringLiteral("order by"));
    // The earlier of the two forms wins, and p is -1 only when both are absent.
    qsizetype p = upper < 0 ? lower : (lower < 0 ? upper : std::min(upper, lower));
    return p < 0 ? text : text.left(p);
}

QString orderLine(const QString& field, bool descending)
{
    // orderLine("ANO", true) gives " ORDER BY ANO desc ".
    return QStringLiteral(" ORDER BY ") + field + (descending ? QStringLiteral(" desc ") : QStringLiteral(" "));
}

QStringList orderedBy(const QStringList& keptLines, const QString& field, bool descending)
{
    QString text;
    // {"Select * from CARROS", "ORDER BY NOME"} becomes "Select * from CARROS\r\n", then " ORDER
    // BY ANO " is added, so splitting yields {"Select * from CARROS", " ORDER BY ANO "}.
    for (const QString& l : keptLines) text += l + QStringLiteral("\r\n");
    return textLines(withoutOrder(text) + orderLine(field, descending));
}

QStringList filterLines(const QString& column)
{
    return {QStringLiteral("Where %1 >=    :pNome1").arg(column), QStringLiteral("and   %1 <=    :pNome2").arg(column)};
}

Query byDates(const QString& column, const QString& from, const QString& to, const QString& order)
{
    Query c;
    c.lines = QStringList{kSelect} + filterLines(column) + QStringList{order};
    // The dates go into dates, not params, so apply turns them into date values and does not pass
    // them as text.
    c.dates = {{QStringLiteral("pNome1"), from}, {QStringLiteral("pNome2"), to}};
    return c;
}

} // namespace vehiclequery

namespace vehiclequery {

void apply(db::Dataset& ds, const Query& c)
{
    ds.close();
    ds.setSelectSQL(c.lines); // the same lines as before keep their prepared statement

    for (const auto& [name, value] : c.params) ds.setParamText(name, value);
    for (const auto& [name, typed] : c.dates) {
        const db::Value v = db::dateFromText(typed);
        // This throws before open, so the dataset stays closed, and the text values already set
        // stay in place.
        if (v.isNull()) throw db::Error(QStringLiteral("Data em branco: '%1'").arg(typed));
        ds.setParamDate(name, v.date);
    }
    ds.open();
}

QStringList textLines(const QString& text)
{
    QStringList lines;
    QString cur;
    bool pending = false; // a line was started and not yet ended
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << cur;
            cur.clear();
            pending = false;
            // Skipping the LF after a CR makes CR LF count as one break rather than two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        } else {
            cur += c;
            pending = true;
        }
    }
    // "A\r\n" gives {"A"}, "A\r\nB" gives {"A", "B"}, and the empty text gives no lines at all.
    if (pending) lines << cur;
    return lines;
}

} // namespace vehiclequery
