#pragma once
// The About window: a picture, the program's version, a notice and the maker's addresses.
#include "toolkit/Widgets.h"

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QUrl>

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    QLabel* Image1;
    QLabel* Label5; // the version
    QPlainTextEdit* Memo1;
    QLabel* Label1; // the web address, a link
    QLabel* Label7; // the e-mail address
    ui::BitBtn* BitBtn1; // Ok

    static QUrl webAddress();
    static QPixmap picture(); // drawn here, 273 × 198

    void BitBtn1Click();
    void Label1Click();

protected:
    void reject() override {} // no title-bar buttons, and Esc does not leave: Ok is the way out
    bool eventFilter(QObject* o, QEvent* e) override;
};
