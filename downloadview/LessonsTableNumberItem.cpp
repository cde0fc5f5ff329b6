/*
 * Paints the first cell of each row: a white background, then the picture IconPath chooses,
 * centred in a 24-pixel box 10 pixels in from the left. Class headers get the class icon; video
 * rows get a connector whose look depends on LastOfClassRole; rows of any other kind, and video
 * rows with no LastOfClassRole value, show only white.
 */
#include "downloadview/LessonsTableNumberItem.h"

#include "downloadview/DownloadRows.h"
#include "downloadview/DownloadTableModel.h"

#include <QPainter>
#include <QPixmapCache>

namespace {
const int kLeft = 10;
const int kIconWidth = 24;
} // namespace

bool LessonsTableNumberItem::IsClassLook(const QModelIndex &index)
{
    return index.data(DownloadTableModel::KindRole).toInt() == DownloadRows::ClassHeader;
}

bool LessonsTableNumberItem::IsLast(const QModelIndex &index)
{
    return index.data(DownloadTableModel::LastOfClassRole).toBool();
}

QString LessonsTableNumberItem::IconPath(const QModelIndex &index)
{
    if (IsClassLook(index))
        return QStringLiteral(":/image/ico_table_class.png");
    // A video row whose model gives no LastOfClassRole value gets no connector at all, not the
    // plain one.
    if (index.data(DownloadTableModel::KindRole).toInt() != DownloadRows::Video
        || !index.data(DownloadTableModel::LastOfClassRole).isValid())
        return QString();
    return IsLast(index) ? QStringLiteral(":/image/ico_table_last_item.png")
                         : QStringLiteral(":/image/ico_table_item.png");
}

void LessonsTableNumberItem::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    painter->fillRect(option.rect, Qt::white);
    const QString path = IconPath(index);
    if (path.isEmpty())
        return;
    QPixmap icon;
    // Each picture is read once and then taken from QPixmapCache under its path.
    if (!QPixmapCache::find(path, &icon)) {
        icon.load(path);
        QPixmapCache::insert(path, icon);
    }
    // Example: cell at (0,0) 40 high and a 16×16 icon: the box starts at x 10, so the icon is
    // drawn at (14, 12).
    const QRect box(option.rect.left() + kLeft, option.rect.top(), kIconWidth, option.rect.height());
    painter->drawPixmap(box.left() + (box.width() - icon.width()) / 2, box.top() + (box.height() - icon.height()) / 2,
                        icon);
}
