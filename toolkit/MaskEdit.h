#pragma once
// An edit with the date mask dd/mm/yyyy whose text keeps its free places as blanks,
// so that an empty field reads "  /  /    ", as the program's date texts are read.
#include <QLineEdit>
#include <QMouseEvent>

namespace ui {

// dd/mm/yyyy: day and month may be left short, the year takes four digits; "_" marks a free place.
inline QString dateMask() { return QStringLiteral("00/00/9999;_"); }

class MaskEdit : public QLineEdit {
    Q_OBJECT
public:
    MaskEdit(const QString& name, QWidget* parent) : QLineEdit(parent)
    {
        setObjectName(name);
        setInputMask(dateMask());
    }
    // The text with its literals, every free place a blank.
    QString maskedText() const { return displayText().replace(u'_', u' '); }
    void clearDate() { setText(QString()); }

protected:
    // A click into an empty field starts the typing at its first place, not where it landed.
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        QLineEdit::mouseReleaseEvent(e);
        if (text().remove(u'/').isEmpty() && !hasSelectedText()) setCursorPosition(0);
    }
};

} // namespace ui
