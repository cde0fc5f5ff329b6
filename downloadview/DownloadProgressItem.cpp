/*
 * Paints the progress cell of video rows; every cell first gets a white background, and other rows
 * or unbuilt ones get nothing more. A bordered bar is filled to the clamped percentage in the
 * colour of its Look. At its right sits either the speed mark and speed text, or the watched text.
 * BarRect and SpeedRect use the same margin, so the bar shortens by the speed width plus spacing
 * whenever that right-hand area is in use.
 */
#include "downloadview/DownloadProgressItem.h"

#include "downloadview/DownloadRows.h"
#include "downloadview/DownloadTableModel.h"

#include <QPainter>
#include <QPixmap>

namespace {
const int kMargin = 10;
const int kBarHeight = 8;
const int kSpeedWidth = 80;
const int kSpacing = 6;
const int kMarkGap = 3;

// Paused, and any value outside the enum, gets grey.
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
    // Loaded once on first use and then shared by every paint.
    static const QPixmap mark(QStringLiteral(":/image/ico_speed.png"));
    return mark;
}
} // namespace

QSize DownloadProgressItem::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    // 2 × 10 + 40 + 6 + 80 = 146 pixels wide, which leaves a 40-pixel bar beside the speed area;
    // 32 pixels tall.
    return QSize(2 * kMargin + 40 + kSpacing + kSpeedWidth, 32);
}

QRect DownloadProgressItem::SpeedRect(const QRect &cell)
{
    // right() + 1 is the exclusive right edge: for a cell at x 0, 300 wide, the area spans x 210
    // to 289, leaving the 10-pixel margin.
    return QRect(cell.right() + 1 - kMargin - kSpeedWidth, cell.top(), kSpeedWidth, cell.height());
}

QRect DownloadProgressItem::BarRect(const QRect &cell, bool speedShown)
{
    // Same 300-wide cell with the speed area shown: right = 300 − 10 − 86 = 204 and left = 10, so
    // the bar is 194 wide; in a 32-high cell its top is 12 pixels down.
    int right = cell.right() + 1 - kMargin;
    if (speedShown)
        right -= kSpeedWidth + kSpacing;
    const int left = cell.left() + kMargin;
    // A cell too narrow for its margins gives a zero-wide bar, never a negative one.
    return QRect(left, cell.top() + (cell.height() - kBarHeight) / 2, qMax(0, right - left), kBarHeight);
}

void DownloadProgressItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->fillRect(option.rect, Qt::white);
    if (index.data(DownloadTableModel::KindRole).toInt() != DownloadRows::Video)
        return;
    const QVariant lookValue = index.data(DownloadTableModel::ProgressLookRole);
    if (!lookValue.isValid())
        return; // not built yet
    const auto look = Look(lookValue.toInt());
    const bool speedShown = index.data(DownloadTableModel::SpeedShownRole).toBool();
    // The watched text uses the speed area, so it is drawn only when no speed is shown.
    const bool watchedShown = !speedShown && index.data(DownloadTableModel::WatchedRole).toBool();
    const int value = qBound(0, index.data(DownloadTableModel::ProgressValueRole).toInt(), 100);

    // Saving and restoring the painter keeps these pen and font changes out of the cells painted
    // after this one.
    painter->save();
    const QRect bar = BarRect(option.rect, speedShown || watchedShown);
    // At 2 pixels or less, the one-pixel border leaves no inside to fill.
    if (bar.width() > 2) {
        painter->setPen(QColor(0xe5, 0xe5, 0xe5));
        // A one-pixel pen draws a rect one pixel wider and taller, hence the −1 adjustment.
        painter->drawRect(bar.adjusted(0, 0, -1, -1));
        const QRect inside = bar.adjusted(1, 1, -1, -1);
        // Integer arithmetic: an inside 192 wide at 50 % fills 96 pixels, while at 0 % nothing is
        // filled.
        const int filled = inside.width() * value / 100;
        if (filled > 0)
            painter->fillRect(QRect(inside.topLeft(), QSize(filled, inside.height())), chunkColour(look));
    }
    if (speedShown) {
        const QRect speed = SpeedRect(option.rect);
        const QPixmap &mark = speedMark();
        // The mark is centred vertically, and the text starts after it plus a 3-pixel gap.
        painter->drawPixmap(speed.left(), speed.top() + (speed.height() - mark.height()) / 2, mark);
        QFont small = option.font;
        small.setPixelSize(12);
        painter->setFont(small);
        painter->setPen(QColor(0x66, 0x66, 0x66));
        painter->drawText(speed.adjusted(mark.width() + kMarkGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(DownloadTableModel::SpeedTextRole).toString());
    }
    if (watchedShown) {
        QFont small = option.font;
        small.setPixelSize(12);
        painter->setFont(small);
        painter->setPen(QColor(0x67, 0xc0, 0x48));
        painter->drawText(SpeedRect(option.rect), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("已看完"));
    }
    painter->restore();
}
