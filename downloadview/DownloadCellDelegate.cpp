/*
 * Gives the download table's delegates shared hit-testing and picture loading. PartAt tries each
 * part a subclass lists against its rectangle, ClickedPart narrows that to left-button releases,
 * and HoveredPart asks the owning DownloadTableView, so subclasses only supply Parts and PartRect.
 */
#include "downloadview/DownloadCellDelegate.h"

#include "downloadview/DownloadTableView.h"

#include <QMouseEvent>
#include <QPixmapCache>

QPixmap DownloadCellDelegate::Picture(const QString &path)
{
    QPixmap pixmap;
    // A miss loads the file and caches it under its path, so later cells reuse it.
    if (!QPixmapCache::find(path, &pixmap)) {
        pixmap.load(path);
        QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

QString DownloadCellDelegate::PartAt(const QStyleOptionViewItem &option, const QModelIndex &index,
                                     const QPoint &pos) const
{
    // The first part whose rectangle holds the point wins, in the order Parts lists them.
    for (const QString &part : Parts(index)) {
        if (PartRect(option, index, part).contains(pos))
            return part;
    }
    return QString();
}

QString DownloadCellDelegate::HoveredPart(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Any other widget yields no hovered part.
    const auto *view = qobject_cast<const DownloadTableView *>(option.widget);
    return view ? view->HoveredPart(index) : QString();
}

QString DownloadCellDelegate::ClickedPart(QEvent *event, const QStyleOptionViewItem &option,
                                          const QModelIndex &index) const
{
    if (event->type() != QEvent::MouseButtonRelease)
        return QString();
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return QString();
    return PartAt(option, index, mouse->pos());
}
