#include "toolkit/TextEntry.h"

namespace ui {

namespace {
bool isControl(QChar c) { return c.category() == QChar::Other_Control; }
} // namespace

QString upperWhereHeld(const QString& text, const std::function<bool(QChar)>& holds)
{
    QString out;
    out.reserve(text.size());
    for (char32_t cp : text.toUcs4()) {
        const QString ch = QString::fromUcs4(&cp, 1);
        const QString up = ch.toUpper();
        bool held = true;
        for (QChar c : up) held = held && (!holds || holds(c));
        out += held ? up : ch;
    }
    return out;
}

EntryValidator::EntryValidator(QLineEdit* box, EntryRules rules) : QValidator(box), m_rules(std::move(rules))
{
    m_shown = box->text();
    // Every change that reaches the box (a refused setText too) is the base of the next one.
    connect(box, &QLineEdit::textChanged, this, [this](const QString& t) { m_shown = t; });
}

QValidator::State EntryValidator::validate(QString& input, int& pos) const
{
    if (m_passing || input == m_shown) return Acceptable;
    // The piece brought in: what lies between the part kept before it and the part kept after it.
    const QString& old = m_shown;
    const qsizetype most = std::min(input.size(), old.size());
    qsizetype before = 0;
    while (before < most && input[before] == old[before]) ++before;
    qsizetype after = 0;
    while (after < most - before && input[input.size() - 1 - after] == old[old.size() - 1 - after]) ++after;
    QString piece = input.mid(before, input.size() - before - after);

    qsizetype b = 0, e = piece.size();
    while (b < e && isControl(piece[b])) ++b;
    while (e > b && isControl(piece[e - 1])) --e;
    piece = piece.mid(b, e - b);
    for (QChar c : piece)
        if (isControl(c) || (m_rules.holds && !m_rules.holds(c))) return Invalid;
    if (m_rules.upperCase && m_rules.upperCase()) piece = upperWhereHeld(piece, m_rules.holds);

    input = input.left(before) + piece + input.right(after);
    pos = int(before + piece.size());
    return Acceptable;
}

} // namespace ui
