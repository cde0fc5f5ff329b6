#pragma once

#include "downloadview/DownloadCellDelegate.h"

class QObject;

// Paints and answers the operation cell of a video row: up to three
// borderless buttons (play, resume or pause; an icon; delete). An empty text
// leaves its button out; an image stands for the second button's text, which
// shows only while hovered. A click is reported with the clicked button,
// one of this cell's three children "buttonFirst", "buttonIcon" and
// "buttonSecond"; the cell's properties "videoId" and "pause" then name the
// row clicked.
class LessonsTableOperationItem : public DownloadCellDelegate
{
    Q_OBJECT
public:
    explicit LessonsTableOperationItem(QObject *parent = nullptr);

    QStringList Parts(const QModelIndex &index) const override;
    QRect PartRect(const QStyleOptionViewItem &option, const QModelIndex &index, const QString &part) const override;
    // The text a part shows, empty when the row shows no such part.
    static QString PartText(const QModelIndex &index, const QString &part);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

signals:
    void ctrlClicked(QObject *object);
};
