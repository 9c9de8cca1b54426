/*
 * Draws each picture of the toolkit with QPainter at run time rather than loading image files.
 * Every picture is laid out on a 16-unit grid that is scaled to the pixel size asked for, so one
 * drawing gives every size. icon() bundles two sizes for buttons and menus, and programIcon()
 * bundles six sizes of the program picture.
 */
#include "toolkit/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ui {
namespace {

QPixmap draw(Picture p, int size)
{
    QPixmap px(size, size);
    // A new QPixmap holds undefined pixels, so it is cleared first; otherwise the corners around
    // each shape would show noise.
    px.fill(Qt::transparent);
    QPainter g(&px);
    g.setRenderHint(QPainter::Antialiasing);
    // Maps the 16-unit grid onto the pixmap: at size 32 the factor is 2, so a line from 3 to 13
    // spans pixels 6 to 26. Pen widths scale with it.
    g.scale(size / 16.0, size / 16.0);
    // Round caps and joins keep line ends soft at 16 pixels, where square ends look ragged.
    auto pen = [&](const QColor& c, double w) { g.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin)); };
    const QColor green(0x1e, 0x8e, 0x3e), blue(0x1f, 0x5f, 0xbf), red(0xc6, 0x28, 0x28), dark(0x40, 0x40, 0x40),
        amber(0xe0, 0x9a, 0x10);
    switch (p) {
    case Picture::Program: {
        // Drawn on a grid of 64, as desktop/corvanta-qx.svg.
        g.scale(16.0 / 64, 16.0 / 64);
        g.setPen(Qt::NoPen);
        g.setBrush(blue);
        g.drawRoundedRect(QRectF(4, 4, 56, 56), 10, 10);
        g.setBrush(Qt::white);
        g.drawRoundedRect(QRectF(12, 12, 40, 22), 3, 3);
        pen(blue, 2.4);
        g.drawLine(QPointF(16, 19), QPointF(40, 19));
        g.drawLine(QPointF(16, 24), QPointF(48, 24));
        g.drawLine(QPointF(16, 29), QPointF(34, 29));
        QPainterPath car;
        car.moveTo(12, 48);
        car.lineTo(12, 44);
        car.quadTo(12, 41, 15, 40);
        car.lineTo(21, 39);
        car.lineTo(26, 34);
        car.lineTo(39, 34);
        car.lineTo(45, 40);
        car.lineTo(50, 41);
        car.quadTo(52, 42, 52, 44);
        car.lineTo(52, 48);
        car.closeSubpath();
        // The dark outline pen and the amber brush are both in force when the car body is drawn.
        pen(QColor(0x40, 0x30, 0x0a), 1.2);
        g.setBrush(amber);
        g.drawPath(car);
        // The windscreen is filled without an outline.
        g.setPen(Qt::NoPen);
        g.setBrush(QColor(0xdc, 0xea, 0xff));
        g.drawPolygon(QPolygonF({QPointF(27, 39), QPointF(30, 36), QPointF(38, 36), QPointF(41, 39)}));
        // Two wheels sit on the body's bottom line at y 48, each a dark disc with a light hub.
        for (double x : {21.0, 43.0}) {
            g.setBrush(QColor(0x30, 0x30, 0x30));
            g.drawEllipse(QPointF(x, 48), 4.2, 4.2);
            g.setBrush(QColor(0xd0, 0xd0, 0xd0));
            g.drawEllipse(QPointF(x, 48), 1.6, 1.6);
        }
        break;
    }
    case Picture::New:
        pen(green, 2.6);
        g.drawLine(QPointF(8, 3), QPointF(8, 13));
        g.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case Picture::Alter: {
        pen(dark, 1);
        g.setBrush(amber);
        QPainterPath pencil;
        pencil.moveTo(3, 13);
        pencil.lineTo(4, 10);
        pencil.lineTo(11, 3);
        pencil.lineTo(13, 5);
        pencil.lineTo(6, 12);
        pencil.closeSubpath();
        g.drawPath(pencil);
        break;
    }
    case Picture::Save:
        pen(blue.darker(130), 1);
        g.setBrush(blue);
        g.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1, 1);
        g.setBrush(Qt::white);
        g.drawRect(QRectF(5, 3, 6, 4));
        g.drawRect(QRectF(4.5, 9.5, 7, 4));
        break;
    case Picture::Cancel:
    // Cancel and Close share the same red cross.
    case Picture::Close:
        pen(red, 2.6);
        g.drawLine(QPointF(4, 4), QPointF(12, 12));
        g.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case Picture::Delete:
        pen(dark, 1);
        g.setBrush(red);
        g.drawRect(QRectF(4.5, 5, 7, 9));
        g.drawRect(QRectF(3, 3, 10, 2));
        // The white pen draws the two lines over the red bin body.
        pen(Qt::white, 1);
        g.drawLine(QPointF(6.5, 7), QPointF(6.5, 12));
        g.drawLine(QPointF(9.5, 7), QPointF(9.5, 12));
        break;
    case Picture::Search:
        pen(dark, 2);
        g.setBrush(QColor(0xd8, 0xe8, 0xff));
        g.drawEllipse(QPointF(6.5, 6.5), 4, 4);
        pen(dark, 2.6);
        g.drawLine(QPointF(9.5, 9.5), QPointF(14, 14));
        break;
    case Picture::Filter: {
        pen(dark, 1);
        g.setBrush(blue);
        QPainterPath f;
        f.moveTo(2, 3);
        f.lineTo(14, 3);
        f.lineTo(9.5, 8.5);
        f.lineTo(9.5, 14);
        f.lineTo(6.5, 12);
        f.lineTo(6.5, 8.5);
        f.closeSubpath();
        g.drawPath(f);
        break;
    }
    case Picture::Report:
        pen(dark, 1);
        g.setBrush(Qt::white);
        g.drawRect(QRectF(3.5, 1.5, 9, 13));
        pen(blue, 1);
        // Draws lines at y 4.5, 7, 9.5 and 12; the next step, 14.5, fails the test, so the page
        // gets four lines.
        for (double y = 4.5; y < 13; y += 2.5) g.drawLine(QPointF(5.5, y), QPointF(10.5, y));
        break;
    case Picture::About:
        pen(blue.darker(120), 1);
        g.setBrush(blue);
        g.drawEllipse(QPointF(8, 8), 6.5, 6.5);
        pen(Qt::white, 2);
        // A point drawn with a 2-wide round pen comes out as the dot of the letter.
        g.drawPoint(QPointF(8, 4.8));
        g.drawLine(QPointF(8, 7.5), QPointF(8, 11.5));
        break;
    case Picture::Settings:
        pen(dark, 2.2);
        for (int i = 0; i < 8; ++i) {
            // save and restore undo each rotation, so every tooth is turned from the unrotated
            // centre: eight teeth, 45 degrees apart.
            g.save();
            g.translate(8, 8);
            g.rotate(i * 45);
            g.drawLine(QPointF(0, 4), QPointF(0, 6.5));
            g.restore();
        }
        g.setBrush(QColor(0xb0, 0xb0, 0xb0));
        pen(dark, 1.4);
        g.drawEllipse(QPointF(8, 8), 4, 4);
        g.setBrush(Qt::white);
        g.drawEllipse(QPointF(8, 8), 1.6, 1.6);
        break;
    case Picture::Backup:
        pen(dark, 1);
        g.setBrush(QColor(0xf0, 0xc0, 0x40));
        g.drawEllipse(QRectF(2.5, 1.5, 11, 4));
        g.drawRect(QRectF(2.5, 3.5, 11, 8));
        g.drawEllipse(QRectF(2.5, 9.5, 11, 4));
        pen(green, 2);
        g.drawLine(QPointF(8, 6), QPointF(8, 12));
        g.drawLine(QPointF(5.5, 9.5), QPointF(8, 12));
        g.drawLine(QPointF(10.5, 9.5), QPointF(8, 12));
        // The switch has no default: a Picture not listed returns a fully transparent pixmap.
        break;
    }
    return px;
}

} // namespace

QIcon icon(Picture p)
{
    QIcon i;
    // QIcon picks the stored pixmap nearest the size it is shown at, so buttons and menus draw
    // with little or no scaling.
    i.addPixmap(draw(p, 16));
    i.addPixmap(draw(p, 32));
    return i;
}

QIcon programIcon()
{
    QIcon i;
    // Six sizes let places that show the program's icon larger draw it without scaling up a small
    // pixmap.
    for (int size : {16, 24, 32, 48, 64, 128}) i.addPixmap(draw(Picture::Program, size));
    return i;
}

} // namespace ui
