#pragma once

#include "downloadview/DownloadCellDelegate.h"

// Paints and answers the check box of a download-list row. A click reports
// `selectClicked` with this cell's properties "id" (the row's video) and
// "checked" (the box's new state).
class DownloadCheckItem : public DownloadCellDelegate
{
    Q_OBJECT
public:
    using DownloadCellDelegate::DownloadCellDelegate;

    QStringList Parts(const QModelIndex &index) const override;
    QRect PartRect(const QStyleOptionViewItem &option, const QModelIndex &index, const QString &part) const override;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void selectClicked();
};
