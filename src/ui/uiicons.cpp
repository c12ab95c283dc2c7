/*
 * Builds the workspace's line icons by painting vector shapes onto transparent pixmaps in the
 * given colour. Each public function captures its colour in a painting lambda and hands it to
 * draw. draw runs the lambda twice, once on a 24-pixel and once on a 48-pixel pixmap, and adds
 * both to one QIcon so it stays sharp on high-density screens. Every shape is written in 24-unit
 * coordinates. The application icon alone comes from a resource file instead.
 */
#include "uiicons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace uiicons {
namespace {

// Draws on a 24x24 canvas at 1x and 2x.
QIcon draw(const std::function<void(QPainter &)> &paint)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pm(24 * scale, 24 * scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Scaling the painter lets every lambda use the same 24-unit coordinates on both pixmap
        // sizes.
        p.scale(scale, scale);
        paint(p);
        p.end();
        // With the ratio set, the 48-pixel pixmap reports a 24-unit logical size, so QIcon uses it
        // on 2x screens rather than drawing it twice as large.
        pm.setDevicePixelRatio(scale);
        icon.addPixmap(pm);
    }
    return icon;
}

QPen stroke(const QColor &c, double w = 2.0)
{
    // Round caps and joins soften the ends and corners of every stroke drawn with this pen.
    return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

} // namespace

QIcon paperPlane(const QColor &color)
{
    return draw([color](QPainter &p) {
        QPainterPath path;
        // A closed four-point outline, stroked and filled in the same colour.
        path.moveTo(3, 11);
        path.lineTo(21, 3);
        path.lineTo(14, 21);
        path.lineTo(11, 13);
        path.closeSubpath();
        p.setPen(stroke(color, 1.5));
        p.setBrush(color);
        p.drawPath(path);
    });
}

QIcon photo(const QColor &color)
{
    return draw([color](QPainter &p) {
        p.setPen(stroke(color, 1.6));
        p.setBrush(Qt::NoBrush);
        // A framed picture: rounded border, a small circle in the upper left and an open hill line
        // near the bottom.
        p.drawRoundedRect(QRectF(3, 5, 18, 14), 2.5, 2.5);
        p.drawEllipse(QRectF(7, 8, 3.5, 3.5));
        QPainterPath hill;
        hill.moveTo(4, 17);
        hill.lineTo(10, 12);
        hill.lineTo(14, 15);
        hill.lineTo(16.5, 13);
        hill.lineTo(20, 16.5);
        p.drawPath(hill);
    });
}

QIcon expand(const QColor &color)
{
    return draw([color](QPainter &p) {
        p.setPen(stroke(color));
        // Each diagonal ends in an arrow corner at the icon's own corner, (5,5) and (19,19), so
        // the arrows point outward.
        p.drawLine(QPointF(5, 5), QPointF(10, 10));
        p.drawPolyline(QPolygonF{{5, 10}, {5, 5}, {10, 5}});
        p.drawLine(QPointF(19, 19), QPointF(14, 14));
        p.drawPolyline(QPolygonF{{19, 14}, {19, 19}, {14, 19}});
    });
}

QIcon collapse(const QColor &color)
{
    return draw([color](QPainter &p) {
        p.setPen(stroke(color));
        // Here the arrow corners sit at (10,10) and (14,14), near the centre, so the arrows point
        // inward, mirroring expand.
        p.drawLine(QPointF(4, 4), QPointF(10, 10));
        p.drawPolyline(QPolygonF{{5, 10}, {10, 10}, {10, 5}});
        p.drawLine(QPointF(20, 20), QPointF(14, 14));
        p.drawPolyline(QPolygonF{{19, 14}, {14, 14}, {14, 19}});
    });
}

QIcon chevron(const QColor &color, bool forward)
{
    return draw([color, forward](QPainter &p) {
        p.setPen(stroke(color, 2.4));
        // The forward chevron's apex is on the right at x=16; the backward one's is on the left at
        // x=8.
        if (forward)
            p.drawPolyline(QPolygonF{{9, 5}, {16, 12}, {9, 19}});
        else
            p.drawPolyline(QPolygonF{{15, 5}, {8, 12}, {15, 19}});
    });
}

QIcon chat(const QColor &color)
{
    return draw([color](QPainter &p) {
        p.setPen(stroke(color, 1.7));
        QPainterPath bubble;
        bubble.addRoundedRect(QRectF(3, 4, 18, 13), 4, 4);
        p.drawPath(bubble);
        // The tail starts on the bubble's bottom edge at y=17 and reaches below it to y=21.
        p.drawPolyline(QPolygonF{{8, 17}, {7, 21}, {12, 17}});
    });
}

QIcon search(const QColor &color)
{
    return draw([color](QPainter &p) {
        p.setPen(stroke(color, 2));
        p.drawEllipse(QRectF(4, 4, 12, 12));
        // The lens is centred at (10,10) with radius 6, so the handle starts just outside its rim.
        p.drawLine(QPointF(14.5, 14.5), QPointF(20, 20));
    });
}

QIcon folder(const QColor &color)
{
    return draw([color](QPainter &p) {
        p.setPen(stroke(color, 1.6));
        QPainterPath f;
        // One closed outline of a folder, with a raised tab along the top left between x=3.5 and
        // x=9.5.
        f.moveTo(3, 7);
        f.lineTo(3, 19);
        f.lineTo(21, 19);
        f.lineTo(21, 9);
        f.lineTo(11.5, 9);
        f.lineTo(9.5, 6);
        f.lineTo(3.5, 6);
        f.closeSubpath();
        p.drawPath(f);
    });
}

QIcon close(const QColor &color)
{
    return draw([color](QPainter &p) {
        p.setPen(stroke(color, 2.2));
        p.drawLine(QPointF(7, 7), QPointF(17, 17));
        p.drawLine(QPointF(17, 7), QPointF(7, 17));
    });
}

QIcon appIcon()
{
    // Loaded from the Qt resource system rather than drawn.
    return QIcon(QStringLiteral(":/kelvops/ui/org.kelvops.KelvoPS.svg"));
}

} // namespace uiicons
