/*
 * The About dialog, a fixed white window with no title-bar buttons. Its only exit is Ok, because
 * reject is overridden to do nothing. The top picture is painted in code by picture(). The web
 * address label is made clickable through an event filter on the dialog, which opens webAddress()
 * in the desktop's browser. Ok closes the dialog with done(Accepted), which does not go through
 * reject.
 */
#include "windows/Sobre.h"

#include <QDesktopServices>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>

TForm2::TForm2(QWidget* parent) : QDialog(parent)
{
    // No title-bar button at all: Ok is the way out.
    ui::fixedWindow(this, QStringLiteral("Form2"), QStringLiteral("corvanta QX"), 272, 364, ui::TitleButtons::None);
    // Without auto-fill the white Window colour set below would never be painted behind the
    // controls.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(picture());
    // Placed one pixel above the top edge, at the picture's own 273 × 198 size, one pixel wider
    // than the 272-wide window.
    Image1->setGeometry(0, -1, 273, 198);

    Label5 = new QLabel(this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->move(16, 190);
    QFont bold = font();
    bold.setBold(true);
    Label5->setFont(bold);
    QPalette grey = Label5->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    Label5->setPalette(grey);

    // Tab order: Ok first, then the notice.
    BitBtn1 = new ui::BitBtn(QStringLiteral("BitBtn1"), QStringLiteral("Ok"), this);
    BitBtn1->setGeometry(69, 320, 131, 25);
    // Not auto-default, so Enter is taken only by the focused Ok button.
    BitBtn1->setAutoDefault(false);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(14, 216, 249, 49);
    Memo1->setFrameStyle(QFrame::NoFrame);
    Memo1->setReadOnly(true);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setPlainText(QStringLiteral("Controle de protocolos de veículos para\n"
                                       "despachantes. Uso licenciado; todos os\n"
                                       "direitos reservados ao fabricante."));

    Label1 = new QLabel(QStringLiteral("www.corvanta.com.br"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    // The link uses the bold font at 10 points; the e-mail label below keeps the plain bold size.
    QFont link = bold;
    link.setPointSize(10);
    Label1->setFont(link);
    // The substitute font runs wider: the whole address, centred where it would not fit.
    const int lw = std::max(121, Label1->sizeHint().width());
    // When the text fits in 121 pixels, the label sits at x 73 with width 121. When sizeHint is
    // wider, for example 150, the label is that width and x is (272 − 150) / 2 = 61, so it stays
    // centred.
    Label1->setGeometry(lw > 121 ? (272 - lw) / 2 : 73, 280, lw, 16);
    Label1->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so the dialog's eventFilter catches the mouse release on it.
    Label1->installEventFilter(this);

    Label7 = new QLabel(QStringLiteral("contato@corvanta.com.br"), this);
    Label7->setObjectName(QStringLiteral("Label7"));
    Label7->move(68, 296);
    Label7->setFont(bold);

    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
}

QUrl TForm2::webAddress() { return QUrl(QStringLiteral("http://www.corvanta.com.br")); }

bool TForm2::eventFilter(QObject* o, QEvent* e)
{
    // Only a left-button release on the link counts, and it is consumed. Every other event goes on
    // to QDialog's filter.
    if (o == Label1 && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        Label1Click();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

// done(Accepted) closes the dialog directly, because the overridden reject does nothing.
void TForm2::BitBtn1Click() { done(QDialog::Accepted); }

// Whether the shell found a browser is not looked at: nothing is reported either way.
void TForm2::Label1Click() { QDesktopServices::openUrl(webAddress()); }

QPixmap TForm2::picture()
{
    // The size matches the size given to Image1, so the label shows the pixmap without scaling.
    QPixmap pm(273, 198);
    QPainter g(&pm);
    g.setRenderHint(QPainter::Antialiasing);
    // A vertical gradient from the top row to the bottom row (y 0 to 198).
    QLinearGradient sky(0, 0, 0, 198);
    sky.setColorAt(0, QColor(0x12, 0x2a, 0x5c));
    sky.setColorAt(1, QColor(0x3a, 0x7b, 0xc8));
    g.fillRect(pm.rect(), sky);
    // A road and a car: what the office's papers are about. The pavement at the bottom is
    // light, for the version that the window writes over it.
    g.fillRect(QRect(0, 150, 273, 34), QColor(0x40, 0x44, 0x4c));
    g.fillRect(QRect(0, 184, 273, 14), QColor(0xdd, 0xe3, 0xea));
    g.setPen(QPen(QColor(0xf0, 0xd0, 0x40), 3, Qt::DashLine));
    // The dashed lane line runs at y 170, near the middle of the road band.
    g.drawLine(0, 170, 273, 170);
    QPainterPath car;
    // The body's outline starts at the bottom left, on the road's top edge at y 150, and goes over
    // the roof to x 214. closeSubpath then draws the bottom edge straight back along y 150.
    car.moveTo(70, 150);
    car.lineTo(70, 128);
    car.quadTo(72, 120, 88, 118);
    car.lineTo(108, 100);
    car.quadTo(112, 96, 124, 96);
    car.lineTo(170, 96);
    car.quadTo(180, 96, 186, 102);
    car.lineTo(202, 118);
    car.quadTo(214, 120, 214, 130);
    car.lineTo(214, 150);
    car.closeSubpath();
    g.setPen(QPen(Qt::white, 2));
    g.setBrush(QColor(0xd9, 0x3a, 0x2b));
    g.drawPath(car);
    g.setBrush(QColor(0xcf, 0xe8, 0xff));
    // The two side windows sit between y 102 and 116, inside the roof line that runs at y 96 to
    // 118.
    g.drawPolygon(QPolygonF({{112, 116}, {124, 102}, {146, 102}, {146, 116}}));
    g.drawPolygon(QPolygonF({{152, 116}, {152, 102}, {176, 102}, {190, 116}}));
    g.setBrush(QColor(0x20, 0x20, 0x20));
    // The wheels are centred on the body's bottom edge (y 150) with radius 13, so their lower
    // halves lie on the road.
    g.drawEllipse(QPointF(98, 150), 13, 13);
    g.drawEllipse(QPointF(186, 150), 13, 13);
    g.setPen(Qt::white);
    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(30);
    title.setBold(true);
    g.setFont(title);
    // The program's name is centred in the upper part of the sky, with the subtitle in the band
    // just below it.
    g.drawText(QRect(0, 18, 273, 40), Qt::AlignCenter, QStringLiteral("corvanta QX"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(12);
    g.setFont(sub);
    g.drawText(QRect(0, 56, 273, 20), Qt::AlignCenter, QStringLiteral("Documentação de veículos"));
    return pm;
}
