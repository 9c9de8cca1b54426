#pragma once
// The command-line tools' arguments through QCommandLineParser, with their own usage: a problem
// comes back as a Portuguese text naming the argument as it was typed, and --help is the tool's
// (its usage on standard error), not the parser's.
#include <QCommandLineParser>
#include <QStringList>

namespace cli {

// Parses args (the program's name first). Returns the problem, or the empty text; `missing`
// gives the text for one of `valueOptions` (names of the options that take a value) found last,
// with no value after it.
template <class MissingText>
QString parse(QCommandLineParser& p, const QStringList& args, const QStringList& valueOptions, MissingText missing)
{
    // "-5" or "-criar" is one unknown word, not the letters of short options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (p.parse(args)) return {};
    const QStringList unknown = p.unknownOptionNames();
    if (!unknown.isEmpty()) {
        for (const QString& a : args.mid(1)) {
            const QString word = a.section(u'=', 0, 0);
            if (word == u'-' + unknown.first() || word == QStringLiteral("--") + unknown.first())
                return QStringLiteral("opção desconhecida: ") + word;
        }
        return QStringLiteral("opção desconhecida: ") + unknown.first();
    }
    // The only other failure: an option that takes a value found none after it.
    for (const QString& n : valueOptions)
        if (args.size() > 1 && (args.last() == QStringLiteral("--") + n || args.last() == u'-' + n)) return missing(n);
    return p.errorText();
}

} // namespace cli
