#pragma once

#include <QStyledItemDelegate>

// Paints the title column: a class header row's class name in bold with a
// red dot while the class holds a lesson not watched yet; a video row's
// title as the table's style sheet draws items.
class LessonsTableName : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where a class header's red dot is drawn.
    static QRect RedDotRect(const QStyleOptionViewItem &option, const QModelIndex &index);
};
