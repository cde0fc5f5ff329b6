#include "downloadview/DownloadProgressItem.h"

#include <QPainter>
#include <QPixmap>

namespace {
const int kMargin = 10;
const int kBarHeight = 8;
const int kSpeedWidth = 80;
const int kSpacing = 6;
const int kMarkGap = 3;

QColor chunkColour(DownloadProgressItem::Look look)
{
    switch (look) {
    case DownloadProgressItem::Finished:
        return QColor(0x67, 0xc0, 0x48);
    case DownloadProgressItem::Running:
        return QColor(0xff, 0x8a, 0x00);
    case DownloadProgressItem::Paused:
        break;
    }
    return QColor(0x99, 0x99, 0x99);
}

const QPixmap &speedMark()
{
    static const QPixmap mark(QStringLiteral(":/image/ico_speed.png"));
    return mark;
}
} // namespace

DownloadProgressItem::DownloadProgressItem(Look look, int value, QWidget *parent)
    : QWidget(parent)
    , m_look(look)
    , m_value(qBound(0, value, 100))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DownloadProgressItem::SetLook(Look look)
{
    if (m_look == look)
        return;
    m_look = look;
    update();
}

void DownloadProgressItem::SetValue(int value)
{
    value = qBound(0, value, 100);
    if (m_value == value)
        return;
    m_value = value;
    update(barRect());
}

void DownloadProgressItem::SetSpeedText(const QString &text)
{
    if (m_speedText == text)
        return;
    m_speedText = text;
    if (IsSpeedShown())
        update(speedRect());
}

QSize DownloadProgressItem::sizeHint() const
{
    return QSize(2 * kMargin + 40 + kSpacing + kSpeedWidth, 32);
}

QRect DownloadProgressItem::speedRect() const
{
    return QRect(width() - kMargin - kSpeedWidth, 0, kSpeedWidth, height());
}

QRect DownloadProgressItem::barRect() const
{
    int right = width() - kMargin;
    if (IsSpeedShown())
        right -= kSpeedWidth + kSpacing;
    return QRect(kMargin, (height() - kBarHeight) / 2, qMax(0, right - kMargin), kBarHeight);
}

void DownloadProgressItem::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);

    const QRect bar = barRect();
    if (bar.width() > 2) {
        painter.setPen(QColor(0xe5, 0xe5, 0xe5));
        painter.drawRect(bar.adjusted(0, 0, -1, -1));
        const QRect inside = bar.adjusted(1, 1, -1, -1);
        const int filled = inside.width() * m_value / 100;
        if (filled > 0)
            painter.fillRect(QRect(inside.topLeft(), QSize(filled, inside.height())), chunkColour(m_look));
    }

    if (!IsSpeedShown())
        return;
    const QRect speed = speedRect();
    const QPixmap &mark = speedMark();
    painter.drawPixmap(speed.left(), speed.top() + (speed.height() - mark.height()) / 2, mark);
    QFont small = font();
    small.setPixelSize(12);
    painter.setFont(small);
    painter.setPen(QColor(0x66, 0x66, 0x66));
    painter.drawText(speed.adjusted(mark.width() + kMarkGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     m_speedText);
}
