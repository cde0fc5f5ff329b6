#pragma once

#include <QStyledItemDelegate>

// Paints the progress cell of a video row: a thin bar (green when the video
// is on the disk, orange while it downloads, grey while paused) and, while
// downloading, the current speed after the speed mark.
class DownloadProgressItem : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Look { Finished, Running, Paused };

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the bar and the speed lie in a cell.
    static QRect BarRect(const QRect &cell, bool speedShown);
    static QRect SpeedRect(const QRect &cell);
};
