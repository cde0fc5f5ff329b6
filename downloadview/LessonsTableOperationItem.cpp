/*
 * Paints and answers the operation cell of video rows. Parts keeps those of the three parts whose
 * PartText is not empty, PartRect lays the shown ones out left to right, and paint draws each in
 * its rect; the base class's HoveredPart and ClickedPart match the mouse against these rects. A
 * click is reported as one of the three child objects made in the constructor, whose object name
 * says which part it was.
 */
#include "downloadview/LessonsTableOperationItem.h"

#include "downloadview/DownloadRows.h"
#include "downloadview/DownloadTableModel.h"

#include <QFontMetrics>
#include <QIcon>
#include <QPainter>
#include <QPixmapCache>

namespace {
// These names are both the part keys and the object names of the children emitted in ctrlClicked.
const QString kFirst = QStringLiteral("buttonFirst");
const QString kIcon = QStringLiteral("buttonIcon");
const QString kSecond = QStringLiteral("buttonSecond");
const int kMargin = 10;
const int kSpacing = 6;
const int kMinWidth = 36;
const int kHeight = 22;
const int kIconSize = 16;

// The play icon as QIcon scales it, made once: QIcon reads the file again
// for every icon made from a path, a good part of painting a screen of rows.
QPixmap iconPixmap(const QString &path)
{
    // The suffix keeps this scaled copy apart from cache entries other code stores under the bare
    // path.
    const QString key = path + QStringLiteral("@operation-icon");
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = QIcon(path).pixmap(kIconSize, kIconSize);
        QPixmapCache::insert(key, pixmap);
    }
    return pixmap;
}

QFont buttonFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(14);
    return font;
}
} // namespace

LessonsTableOperationItem::LessonsTableOperationItem(QObject *parent)
    : DownloadCellDelegate(parent)
{
    // The children belong to the delegate through their parent and exist only to be handed to
    // ctrlClicked.
    for (const QString &name : {kFirst, kIcon, kSecond})
        (new QObject(this))->setObjectName(name);
}

QString LessonsTableOperationItem::PartText(const QModelIndex &index, const QString &part)
{
    // Rows other than videos have no parts, so paint leaves them white and clicks on them are
    // ignored.
    if (index.data(DownloadTableModel::KindRole).toInt() != DownloadRows::Video)
        return QString();
    if (part == kFirst)
        return index.data(DownloadTableModel::FirstTextRole).toString();
    if (part == kSecond)
        return index.data(DownloadTableModel::SecondTextRole).toString();
    if (part == kIcon)
        return index.data(DownloadTableModel::IconPathRole).toString();
    return QString();
}

QStringList LessonsTableOperationItem::Parts(const QModelIndex &index) const
{
    QStringList parts;
    for (const QString &part : {kFirst, kIcon, kSecond}) {
        if (!PartText(index, part).isEmpty())
            parts << part;
    }
    return parts;
}

QRect LessonsTableOperationItem::PartRect(const QStyleOptionViewItem &option, const QModelIndex &index,
                                          const QString &part) const
{
    const QFontMetrics metrics(buttonFont(option.font));
    // Parts run left to right from kMargin, kSpacing apart. Example: a first text 50 pixels wide
    // gets width 54 at x 10, the icon width 36 at x 70, the second part starts at x 112; without a
    // first text the icon starts at x 10.
    int x = option.rect.left() + kMargin;
    const int y = option.rect.top() + (option.rect.height() - kHeight) / 2;
    for (const QString &shown : Parts(index)) {
        // The icon part is always kMinWidth wide; a text part is its text width plus 4, but at
        // least kMinWidth.
        const int width = shown == kIcon ? kMinWidth
                                         : qMax(kMinWidth, metrics.horizontalAdvance(PartText(index, shown)) + 4);
        if (shown == part)
            return QRect(x, y, width, kHeight);
        x += width + kSpacing;
    }
    // A part the row does not show gets an empty rect.
    return QRect();
}

void LessonsTableOperationItem::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const
{
    painter->fillRect(option.rect, Qt::white);
    const QStringList parts = Parts(index);
    if (parts.isEmpty())
        return;
    painter->save();
    painter->setFont(buttonFont(option.font));
    const QString hovered = HoveredPart(option, index);
    const QString image = index.data(DownloadTableModel::ImagePathRole).toString();
    for (const QString &part : parts) {
        const QRect rect = PartRect(option, index, part);
        if (part == kIcon) {
            const QPixmap icon = iconPixmap(PartText(index, part));
            painter->drawPixmap(rect.center().x() - icon.width() / 2 + 1, rect.center().y() - icon.height() / 2 + 1,
                                icon);
        } else if (part == kSecond && !image.isEmpty() && hovered != kSecond) {
            const QPixmap pixmap = Picture(image);
            painter->drawPixmap(rect.center().x() - pixmap.width() / 2 + 1,
                                rect.center().y() - pixmap.height() / 2 + 1, pixmap);
        } else {
            // That hovered text is grey; all other text parts are green.
            painter->setPen(part == kSecond && !image.isEmpty() ? QColor(0x66, 0x66, 0x66) : QColor(0x0e, 0x9d, 0x5d));
            painter->drawText(rect, Qt::AlignCenter, PartText(index, part));
        }
    }
    painter->restore();
}

bool LessonsTableOperationItem::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                            const QModelIndex &index)
{
    const QString part = ClickedPart(event, option, index);
    // No part hit: returning false leaves the event to the view's usual handling.
    if (part.isEmpty())
        return false;
    const QVariantMap record = index.data(DownloadTableModel::RecordRole).toMap();
    // Set before the signal so its receiver can read the row's id and pause state from the
    // delegate.
    setProperty("videoId", record.value(QStringLiteral("id")).toString());
    setProperty("pause", record.value(QStringLiteral("pause")).toBool());
    // The row may be gone once this returns (a delete): nothing of it is used after.
    emit ctrlClicked(findChild<QObject *>(part, Qt::FindDirectChildrenOnly));
    return true;
}
