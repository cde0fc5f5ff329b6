/*
 * Tracks which clickable part of which cell is under the mouse, asking the column's
 * DownloadCellDelegate to hit-test and place parts with the option the view paints with. The
 * hovered index is persistent, so it follows its row when rows move or go. hover() repaints the
 * old and new cells only when the cell or part changes, and shows a pointing hand over a part.
 */
#include "downloadview/DownloadTableView.h"

#include "downloadview/DownloadCellDelegate.h"

#include <QMouseEvent>

DownloadTableView::DownloadTableView(QWidget *parent)
    : QTableView(parent)
{
    // Mouse tracking delivers moves with no button held, which hover needs.
    setMouseTracking(true);
}

QString DownloadTableView::HoveredPart(const QModelIndex &index) const
{
    return index.isValid() && index == m_hoverIndex ? m_hoverPart : QString();
}

QRect DownloadTableView::PartRect(const QModelIndex &index, const QString &part) const
{
    auto *delegate = qobject_cast<DownloadCellDelegate *>(itemDelegateForColumn(index.column()));
    if (!delegate || part.isEmpty())
        return QRect();
    // The option carries the cell's rect, so the delegate places the part as it does when
    // painting.
    QStyleOptionViewItem option = viewOptions();
    option.rect = visualRect(index);
    return delegate->PartRect(option, index, part);
}

void DownloadTableView::mouseMoveEvent(QMouseEvent *event)
{
    hover(event->pos());
    QTableView::mouseMoveEvent(event);
}

void DownloadTableView::mousePressEvent(QMouseEvent *event)
{
    // A press updates the hover first, so the part under a click is current even with no move
    // before it.
    hover(event->pos());
    QTableView::mousePressEvent(event);
}

void DownloadTableView::leaveEvent(QEvent *event)
{
    // (-1, -1) lies outside the viewport, so the hover is cleared.
    hover(QPoint(-1, -1));
    QTableView::leaveEvent(event);
}

void DownloadTableView::hover(const QPoint &pos)
{
    const QModelIndex index = viewport()->rect().contains(pos) ? indexAt(pos) : QModelIndex();
    QString part;
    if (auto *delegate = index.isValid() ? qobject_cast<DownloadCellDelegate *>(itemDelegateForColumn(index.column()))
                                         : nullptr) {
        QStyleOptionViewItem option = viewOptions();
        option.rect = visualRect(index);
        part = delegate->PartAt(option, index, pos);
    }
    // No part before and none now: nothing to repaint, which is the case for most moves.
    if (part.isEmpty() && m_hoverPart.isEmpty())
        return;
    if (QModelIndex(m_hoverIndex) == index && part == m_hoverPart)
        return;
    if (m_hoverIndex.isValid())
        viewport()->update(visualRect(m_hoverIndex));
    // A cell without a part is not kept as hovered, so HoveredPart answers only for a cell with a
    // part.
    m_hoverIndex = part.isEmpty() ? QModelIndex() : index;
    m_hoverPart = part;
    if (m_hoverIndex.isValid())
        viewport()->update(visualRect(m_hoverIndex));
    if (part.isEmpty())
        viewport()->unsetCursor();
    else
        viewport()->setCursor(Qt::PointingHandCursor);
}
