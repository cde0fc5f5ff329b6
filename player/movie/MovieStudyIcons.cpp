/*
 * Paints the study bar's note and loop glyphs with one light pen and turns each painting into a
 * QIcon through MovieIcons::Drawn. The drawing coordinates run from about 1.5 to 16.5.
 */
#include "player/movie/MovieStudyIcons.h"

#include "player/movie/MovieIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {
// The bar's glyph colour.
const QColor kColour(0xd8, 0xe2, 0xe4);

void Draw(QPainter &painter, MovieStudyIcons::Glyph glyph)
{
    QPen line(kColour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (glyph) {
    case MovieStudyIcons::Note: {
        // A page with a folded corner and lines of writing.
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        // The outline runs from the top-left corner to the fold at (11, 2.5), cuts down to (14.5,
        // 6) for the turned corner, and closes back along the left edge.
        QPainterPath page(QPointF(4, 2.5));
        page.lineTo(11, 2.5);
        page.lineTo(14.5, 6);
        page.lineTo(14.5, 15.5);
        page.lineTo(4, 15.5);
        page.closeSubpath();
        painter.drawPath(page);
        painter.drawLine(QPointF(6.5, 8), QPointF(12, 8));
        painter.drawLine(QPointF(6.5, 10.75), QPointF(12, 10.75));
        painter.drawLine(QPointF(6.5, 13.5), QPointF(10, 13.5));
        break;
    }
    case MovieStudyIcons::Loop: {
        // Two arrows chasing each other round.
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree: this arc spans 20° to 180° and the next spans 200°
        // to 360°, leaving 20° gaps where the arrowheads sit.
        painter.drawArc(QRectF(3, 4, 12, 10), 20 * 16, 160 * 16);
        painter.drawArc(QRectF(3, 4, 12, 10), 200 * 16, 160 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(kColour);
        painter.drawPolygon(QPolygonF(QVector<QPointF>{{14.8, 5.5}, {16.5, 9.5}, {12.2, 8.6}}));
        painter.drawPolygon(QPolygonF(QVector<QPointF>{{3.2, 12.5}, {1.5, 8.5}, {5.8, 9.4}}));
        break;
    }
    }
}
} // namespace

QIcon MovieStudyIcons::Icon(Glyph glyph)
{
    // The glyph is captured by value, so the painting does not depend on Icon's frame.
    return MovieIcons::Drawn([glyph](QPainter &painter) { Draw(painter, glyph); });
}
