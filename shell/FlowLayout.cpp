/*
 * A wrapping QLayout that owns its item list. doLayout both measures and places the items, so
 * heightForWidth and setGeometry share one path. Spacing comes from the constructor, else from the
 * parent's style or the parent layout, else from each item's style.
 */
#include "shell/FlowLayout.h"

#include <QApplication>
#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int margin, int hSpacing, int vSpacing)
    : QLayout(parent)
    , m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::FlowLayout(int margin, int hSpacing, int vSpacing)
    : m_hSpace(hSpacing)
    , m_vSpace(vSpacing)
{
    if (margin >= 0)
        setContentsMargins(margin, margin, margin, margin);
}

FlowLayout::~FlowLayout()
{
    // The layout owns its items, so each one is deleted; the widgets they hold are not deleted
    // here.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

int FlowLayout::horizontalSpacing() const
{
    return m_hSpace >= 0 ? m_hSpace : smartSpacing(QStyle::PM_LayoutHorizontalSpacing);
}

int FlowLayout::verticalSpacing() const
{
    return m_vSpace >= 0 ? m_vSpace : smartSpacing(QStyle::PM_LayoutVerticalSpacing);
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.append(item);
}

int FlowLayout::count() const
{
    return m_items.size();
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    // QList::value returns null for an index out of range.
    return m_items.value(index);
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    // Runs doLayout in test mode at the given width, so nothing moves and only the height needed
    // at that width is returned.
    return doLayout(QRect(0, 0, width, 0), true);
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QSize FlowLayout::sizeHint() const
{
    // The preferred size equals the minimum: the largest single item's minimum size plus margins,
    // since wrapping lets the width shrink to one item per line.
    return minimumSize();
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const int margin = uniformMargin();
    return size + QSize(2 * margin, 2 * margin);
}

int FlowLayout::doLayout(const QRect &rect, bool testOnly) const
{
    int left, top, right, bottom;
    getContentsMargins(&left, &top, &right, &bottom);
    const QRect effective = rect.adjusted(left, top, -right, -bottom);
    // The first pixel past the line: an item that ends exactly there still fits.
    const int rightEdge = effective.x() + effective.width();
    int x = effective.x();
    int y = effective.y();
    int lineHeight = 0;

    // Fixed spacings are read once: a layout of thousands of items is laid
    // out on every change, and asking each item's style would cost a style
    // look-up per item each time.
    const int fixedSpaceX = horizontalSpacing();
    const int fixedSpaceY = verticalSpacing();
    for (QLayoutItem *item : m_items) {
        int spaceX = fixedSpaceX;
        int spaceY = fixedSpaceY;
        if (spaceX == -1 || spaceY == -1) {
            const QWidget *widget = item->widget();
            const QStyle *style = widget ? widget->style() : QApplication::style();
            if (spaceX == -1)
                spaceX = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
            if (spaceY == -1)
                spaceY = style->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Vertical);
        }

        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        // nextX minus the spacing is the item's right end. With an area 100 wide, spacing 10 and
        // items 45 wide, the second item spans 55 to 100 and stays on the line, while the third
        // would end at 155 and wraps.
        if (nextX - spaceX > rightEdge && lineHeight > 0) {
            x = effective.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    // Height from the rect's top, including the top margin because y began at effective.y(), down
    // to the last line plus the bottom margin.
    return y + lineHeight - rect.y() + bottom;
}

int FlowLayout::smartSpacing(QStyle::PixelMetric metric) const
{
    // With a parent widget this is its style's metric; with a parent layout, that layout's
    // spacing; with no parent, -1, which makes doLayout ask each item's style.
    QObject *owner = parent();
    if (!owner)
        return -1;
    if (owner->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(owner);
        return widget->style()->pixelMetric(metric, nullptr, widget);
    }
    return static_cast<QLayout *>(owner)->spacing();
}

int FlowLayout::uniformMargin() const
{
    // The layout's single margin value: -1 when the four sides differ.
    const QMargins margins = contentsMargins();
    if (margins.left() == margins.top() && margins.left() == margins.right()
        && margins.left() == margins.bottom())
        return margins.left();
    return -1;
}
