/*
 * Paints the title column: class header rows get a white background, their name in a bold 16-pixel
 * grey font and a red dot while HasNewRole is set; every other row is left to the base delegate.
 * The static RedDotRect works out the dot's place from the same font and padding that paint uses.
 */
#include "downloadview/LessonsTableName.h"

#include "downloadview/DownloadRows.h"
#include "downloadview/DownloadTableModel.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPixmapCache>

namespace {
const int kPaddingRight = 8;

QFont nameFont(const QFont &base)
{
    QFont font = base;
    font.setPixelSize(16);
    font.setBold(true);
    return font;
}

// Loaded once into QPixmapCache under its resource path; later calls take the cached copy, and an
// evicted entry is simply loaded again.
QPixmap redDot()
{
    const QString path = QStringLiteral(":/image/ico_red_point.png");
    QPixmap dot;
    if (!QPixmapCache::find(path, &dot)) {
        dot.load(path);
        QPixmapCache::insert(path, dot);
    }
    return dot;
}
} // namespace

QRect LessonsTableName::RedDotRect(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Measured with the bold header font, not the option's, so the dot follows the text as
    // painted.
    const QFontMetrics metrics(nameFont(option.font));
    const int textWidth = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    const QPixmap dot = redDot();
    // The dot's right edge sits kPaddingRight past the end of the text and its top at the text's
    // top. Example: rect left 0, text 100 wide, dot 8 wide: right is 108, so the dot covers x 100
    // to 108.
    const int right = option.rect.left() + textWidth + kPaddingRight;
    const int top = option.rect.top() + (option.rect.height() - metrics.height()) / 2;
    return QRect(right - dot.width(), top, dot.width(), dot.height());
}

void LessonsTableName::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    if (index.data(DownloadTableModel::KindRole).toInt() != DownloadRows::ClassHeader) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // Header rows never call the base paint, so they show no selection or hover highlight.
    painter->fillRect(option.rect, Qt::white);
    painter->save();
    painter->setFont(nameFont(option.font));
    painter->setPen(QColor(0x66, 0x66, 0x66));
    painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
    if (index.data(DownloadTableModel::HasNewRole).toBool())
        painter->drawPixmap(RedDotRect(option, index).topLeft(), redDot());
    painter->restore();
}
