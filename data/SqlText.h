#pragma once
// The one way a value goes into the text of a statement. Values travel as parameters wherever
// the engine takes one; where it takes none (SET GENERATOR, a generator's name in GEN_ID, the
// name and value of a context variable written for other connections to read, a statement run
// once through executeImmediate) the value is spliced, and only through these, so that no text
// can end a literal or a name early.
#include <QString>

namespace sql {

// A string literal: 'O''BRIEN'.
inline QString literal(const QString& text)
{
    QString t = text;
    return u'\'' + t.replace(u'\'', QStringLiteral("''")) + u'\'';
}

// A whole number as the engine reads it.
inline QString number(qint64 n) { return QString::number(n); }

// A quoted name: "CARROS_K".
inline QString name(const QString& identifier)
{
    QString t = identifier;
    return u'"' + t.replace(u'"', QStringLiteral("\"\"")) + u'"';
}

} // namespace sql
