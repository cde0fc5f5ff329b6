/*
 * Draws a check box centred in cells whose index gives a check state, and turns a left-button
 * release on it into selectClicked. Parts, PartRect and paint all hinge on Qt::CheckStateRole
 * being valid, so cells without a state have no clickable part and paint as plain white. Before
 * emitting, the click handler stores the row's id and the toggled state as properties for the
 * receiver to read.
 */
#include "downloadview/DownloadCheckItem.h"

#include "downloadview/DownloadTableModel.h"

#include <QPainter>

namespace {
const QString kBox = QStringLiteral("checkBox");
const int kBoxSize = 14;
} // namespace

QStringList DownloadCheckItem::Parts(const QModelIndex &index) const
{
    return index.data(Qt::CheckStateRole).isValid() ? QStringList{kBox} : QStringList();
}

QRect DownloadCheckItem::PartRect(const QStyleOptionViewItem &option, const QModelIndex &index,
                                  const QString &part) const
{
    if (part != kBox || !index.data(Qt::CheckStateRole).isValid())
        return QRect();
    QRect box(0, 0, kBoxSize, kBoxSize);
    box.moveCenter(option.rect.center());
    return box;
}

void DownloadCheckItem::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->fillRect(option.rect, Qt::white);
    const QVariant state = index.data(Qt::CheckStateRole);
    if (!state.isValid())
        return;
    const QPixmap pixmap = Picture(state.toInt() == Qt::Checked ? QStringLiteral(":/image/ico_settings_checked.png")
                                                                : QStringLiteral(":/image/ico_settings_uncheck.png"));
    const QRect box = PartRect(option, index, kBox);
    // The pixmap is centred in the box, so an image of another size than 14 pixels still sits on
    // the cell's centre.
    painter->drawPixmap(box.left() + (box.width() - pixmap.width()) / 2, box.top() + (box.height() - pixmap.height()) / 2,
                        pixmap);
}

bool DownloadCheckItem::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                                    const QModelIndex &index)
{
    // Returning false for anything but a release on the box lets the event go on to other
    // handling.
    if (ClickedPart(event, option, index) != kBox)
        return false;
    const QVariantMap record = index.data(DownloadTableModel::RecordRole).toMap();
    setProperty("id", record.value(QStringLiteral("id")).toString());
    // The stored state is the opposite of the current one: an unchecked box reports checked as
    // true.
    setProperty("checked", index.data(Qt::CheckStateRole).toInt() != Qt::Checked);
    emit selectClicked();
    return true;
}
