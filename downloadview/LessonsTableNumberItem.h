#pragma once

#include <QStyledItemDelegate>

// Paints the first cell of a class page's rows: the class icon on a class
// header row, a tree connector on a video row (its last-item look when the
// row ends its class).
class LessonsTableNumberItem : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // What the cell shows: a class icon, or a tree item in its last look.
    static bool IsClassLook(const QModelIndex &index);
    static bool IsLast(const QModelIndex &index);
    // The picture a cell shows, empty for none.
    static QString IconPath(const QModelIndex &index);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};
