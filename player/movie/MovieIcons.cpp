/*
 * Builds the control bar's glyphs as icons. Icon passes a lambda for one glyph to Drawn, which
 * fills a double-size transparent pixmap, scales the painter so Draw and its helpers work in the
 * 18-unit square, and marks the pixel ratio so the icon shows at that size. Filled shapes use the
 * shared colour as brush with no pen. The sound waves, the mute cross and the frame corners switch
 * to a round-capped pen of the same colour.
 */
#include "player/movie/MovieIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace
{

// Drawn at twice the shown size so that the glyphs stay sharp on screens
// that scale the interface.
constexpr int kScale = 2;

const QColor kColour(0xd8, 0xe2, 0xe4);

void Triangle(QPainter &painter, QPointF a, QPointF b, QPointF c)
{
    painter.drawPolygon(QPolygonF(QVector<QPointF> { a, b, c }));
}

void Speaker(QPainter &painter)
{
    painter.drawPolygon(
        QPolygonF(QVector<QPointF> { { 2, 7 }, { 5, 7 }, { 9, 3.5 }, { 9, 14.5 }, { 5, 11 }, { 2, 11 } }));
}

// Four corners of a frame; `inward` turns them towards the middle.
void Corners(QPainter &painter, bool inward)
{
    const qreal near = 3, far = 15, arm = 4;
    const QPointF corners[] = { { near, near }, { far, near }, { far, far }, { near, far } };
    for (const QPointF &corner : corners) {
        // The signs point from each corner towards the centre at 9: corner (3, 3) gets dx = dy =
        // 1, and corner (15, 15) gets -1 for both.
        const qreal dx = corner.x() < 9 ? 1 : -1;
        const qreal dy = corner.y() < 9 ? 1 : -1;
        QPointF tip = corner;
        if (inward)
            tip += QPointF(dx * arm, dy * arm);
        // Outward, corner (3, 3) draws (7, 3) to (3, 3) to (3, 7), an L sitting in the corner.
        // Inward, the tip moves to (7, 7) and the arms flip, drawing (3, 7) to (7, 7) to (7, 3).
        const qreal sx = inward ? -dx : dx;
        const qreal sy = inward ? -dy : dy;
        QPainterPath path(tip + QPointF(sx * arm, 0));
        path.lineTo(tip);
        path.lineTo(tip + QPointF(0, sy * arm));
        painter.drawPath(path);
    }
}

void Draw(QPainter &painter, MovieIcons::Glyph glyph)
{
    QPen line(kColour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kColour);
    switch (glyph) {
    case MovieIcons::Play:
        Triangle(painter, { 5, 3 }, { 15, 9 }, { 5, 15 });
        break;
    case MovieIcons::Pause:
        painter.drawRect(QRectF(4, 3, 3.5, 12));
        painter.drawRect(QRectF(10.5, 3, 3.5, 12));
        break;
    case MovieIcons::Stop:
        painter.drawRect(QRectF(4, 4, 10, 10));
        break;
    case MovieIcons::Previous:
        painter.drawRect(QRectF(3, 3.5, 2, 11));
        Triangle(painter, { 15, 3.5 }, { 6, 9 }, { 15, 14.5 });
        break;
    case MovieIcons::Next:
        Triangle(painter, { 3, 3.5 }, { 12, 9 }, { 3, 14.5 });
        painter.drawRect(QRectF(13, 3.5, 2, 11));
        break;
    case MovieIcons::Backward:
        Triangle(painter, { 9, 4 }, { 1.5, 9 }, { 9, 14 });
        Triangle(painter, { 16.5, 4 }, { 9, 9 }, { 16.5, 14 });
        break;
    case MovieIcons::Forward:
        Triangle(painter, { 1.5, 4 }, { 9, 9 }, { 1.5, 14 });
        Triangle(painter, { 9, 4 }, { 16.5, 9 }, { 9, 14 });
        break;
    case MovieIcons::Volume:
        Speaker(painter);
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree from three o'clock, so each arc runs from -60° to
        // +60°. That gives two waves opening to the right of the speaker, the small one inside the
        // large one.
        painter.drawArc(QRectF(7, 5.5, 5, 7), -60 * 16, 120 * 16);
        painter.drawArc(QRectF(7, 2.5, 9, 13), -60 * 16, 120 * 16);
        break;
    case MovieIcons::Muted:
        Speaker(painter);
        painter.setPen(line);
        painter.drawLine(QPointF(11.5, 6.5), QPointF(16, 11.5));
        painter.drawLine(QPointF(16, 6.5), QPointF(11.5, 11.5));
        break;
    case MovieIcons::Folder: {
        QPainterPath path(QPointF(2, 4));
        path.lineTo(7, 4);
        path.lineTo(8.5, 5.5);
        path.lineTo(16, 5.5);
        path.lineTo(16, 14.5);
        path.lineTo(2, 14.5);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case MovieIcons::FullScreen:
    case MovieIcons::LeaveFullScreen:
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        Corners(painter, glyph == MovieIcons::LeaveFullScreen);
        break;
    }
}

} // namespace

QIcon MovieIcons::Icon(Glyph glyph)
{
    return Drawn([glyph](QPainter &painter) { Draw(painter, glyph); });
}

QIcon MovieIcons::Drawn(const std::function<void(QPainter &)> &draw)
{
    // For kSize 18 the pixmap is 36 by 36 device pixels.
    QPixmap pixmap(kSize * kScale, kSize * kScale);
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(kScale, kScale);
        draw(painter);
    }
    // With a ratio of 2 the icon reports 18 logical pixels and keeps all 36 device pixels for
    // dense screens.
    pixmap.setDevicePixelRatio(kScale);
    return QIcon(pixmap);
}
