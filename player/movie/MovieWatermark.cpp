/*
 * Keeps a faint text label at a random place inside its parent. It jumps somewhere new on each
 * timer tick (every 30 s unless changed) and whenever a resize of the parent leaves it partly
 * outside. The label ignores the mouse, paints only its text at an opacity clamped to 0..1, and
 * shows only while its text is non-empty.
 */
#include "player/movie/MovieWatermark.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

MovieWatermark::MovieWatermark(QWidget *parent)
    : QWidget(parent)
    , m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("movieWatermark"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    QFont font = this->font();
    font.setPointSize(16);
    font.setBold(true);
    setFont(font);
    m_timer->setInterval(30000);
    connect(m_timer, &QTimer::timeout, this, &MovieWatermark::Move);
    m_timer->start();
    parent->installEventFilter(this);
    hide();
}

void MovieWatermark::SetText(const QString &text)
{
    m_text = text;
    const QFontMetrics metrics(font());
    // Adds 8 px of width and 4 px of height around the text's own size.
    resize(metrics.horizontalAdvance(text) + 8, metrics.height() + 4);
    setVisible(!text.isEmpty());
    Move();
}

void MovieWatermark::SetOpacity(double opacity)
{
    m_opacity = qBound(0.0, opacity, 1.0);
    update();
}

void MovieWatermark::SetInterval(int milliseconds)
{
    // The interval is floored at one second.
    m_timer->setInterval(qMax(1000, milliseconds));
}

void MovieWatermark::Move()
{
    const QWidget *area = parentWidget();
    // The free room is floored at 0, so a label wider than the parent is pinned to the left edge.
    // bounded(n + 1) returns 0..n inclusive.
    const int freeWidth = qMax(0, area->width() - width());
    const int freeHeight = qMax(0, area->height() - height());
    move(int(QRandomGenerator::global()->bounded(freeWidth + 1)),
        int(QRandomGenerator::global()->bounded(freeHeight + 1)));
    raise();
}

void MovieWatermark::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}

bool MovieWatermark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize
        && !parentWidget()->rect().contains(geometry()))
        Move();
    // Returning false leaves every event to the parent as well.
    return false;
}
