#pragma once

#include <QStringList>
#include <QStyledItemDelegate>

// A delegate of the download table whose cells hold parts the student can
// click (check boxes, operation buttons), each named like the button it
// stands for. The view asks which part lies under the mouse, for the
// pointing hand and the hovered look.
class DownloadCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The parts a cell shows, by object name.
    virtual QStringList Parts(const QModelIndex &index) const = 0;
    // Where a part lies within the cell's rectangle (`option.rect`); empty when the cell has no such part.
    virtual QRect PartRect(const QStyleOptionViewItem &option, const QModelIndex &index,
                           const QString &part) const = 0;
    // The part at `pos` (view coordinates), empty for none.
    QString PartAt(const QStyleOptionViewItem &option, const QModelIndex &index, const QPoint &pos) const;

protected:
    // A picture of the resources, loaded once for every cell that paints it.
    static QPixmap Picture(const QString &path);
    // The part the mouse is over in this cell, empty for none.
    static QString HoveredPart(const QStyleOptionViewItem &option, const QModelIndex &index);
    // The part a left-button release in this cell was on, empty for none.
    QString ClickedPart(QEvent *event, const QStyleOptionViewItem &option, const QModelIndex &index) const;
};
