#pragma once
// What a text box lets in, the same whether it is typed, pasted or dropped.
//
// The piece a change brings in (a typed character, a pasted or dropped text) loses the control
// characters at its two ends: a line copied from a document or a cell copied from a spreadsheet
// brings its line break or tab with it. A control character still inside the piece (a tab
// between two words, a second line) or a character the box's store cannot hold refuses the
// whole change, as a mask refuses a letter: the box keeps what it showed. With upper case, the
// piece's letters become capitals, as typing gives them. The text already in the box is left
// as it is, so a value read from the database is shown as it was stored.
#include <QLineEdit>
#include <QValidator>

#include <functional>

namespace ui {

struct EntryRules {
    std::function<bool(QChar)> holds; // what the box's store keeps as itself
    std::function<bool()> upperCase;  // asked at each change (a box may be switched); empty: never
};

// Each character of the text as its capital, where the store can hold the capital ("ß" gives
// "SS"); a small letter whose capital it cannot hold stays small ("ÿ", "µ").
QString upperWhereHeld(const QString& text, const std::function<bool(QChar)>& holds);

class EntryValidator : public QValidator {
    Q_OBJECT
public:
    EntryValidator(QLineEdit* box, EntryRules rules);
    State validate(QString& input, int& pos) const override;
    // While on, every text is taken as it is: the program shows a stored value.
    void setPassing(bool on) { m_passing = on; }

private:
    EntryRules m_rules;
    QString m_shown; // the box's text before the change being validated
    bool m_passing = false;
};

} // namespace ui
