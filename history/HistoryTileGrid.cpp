#include "history/HistoryTileGrid.h"

#include <QChildEvent>
#include <QDebug>

HistoryTileGrid::HistoryTileGrid(QWidget *parent, int rowWidth)
    : QWidget(parent)
    , m_rowWidth(qMax(0, rowWidth))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Growing by a row must not repaint the rows already shown.
    setAttribute(Qt::WA_StaticContents);
    setMinimumWidth(m_rowWidth);
}

void HistoryTileGrid::AddTile(QWidget *tile)
{
    if (!tile)
        return;
    if (m_cell.isEmpty()) {
        // What a layout would give the tile: its hint within its limits.
        m_cell = tile->sizeHint()
                     .expandedTo(tile->minimumSizeHint())
                     .boundedTo(tile->maximumSize())
                     .expandedTo(tile->minimumSize());
        if (m_cell.isEmpty()) {
            qDebug() << "HistoryTileGrid: a tile without a size; it takes 1 x 1";
            m_cell = m_cell.expandedTo(QSize(1, 1));
        }
    }
    const int rowsBefore = RowCount();
    if (tile->parentWidget() != this)
        tile->setParent(this);
    m_tiles.append(tile);
    tile->setGeometry(CellRect(m_tiles.size() - 1));
    tile->show();
    if (RowCount() != rowsBefore)
        updateGeometry();
}

void HistoryTileGrid::SetRowWidth(int width)
{
    width = qMax(0, width);
    if (width == m_rowWidth)
        return;
    const int columnsBefore = ColumnCount();
    m_rowWidth = width;
    setMinimumWidth(width);
    if (ColumnCount() != columnsBefore)
        PlaceTiles(0);
    updateGeometry();
}

int HistoryTileGrid::ColumnCount() const
{
    if (m_cell.isEmpty())
        return 1;
    return qMax(1, m_rowWidth / m_cell.width());
}

QList<QWidget *> HistoryTileGrid::TilesIn(const QRect &area) const
{
    QList<QWidget *> found;
    const QRect inside = area & QRect(QPoint(0, 0), sizeHint());
    if (inside.isEmpty() || m_tiles.isEmpty())
        return found;
    const int columns = ColumnCount();
    const int firstRow = inside.top() / m_cell.height();
    const int lastRow = inside.bottom() / m_cell.height();
    const int firstColumn = inside.left() / m_cell.width();
    if (firstColumn >= columns)
        return found; // right of the last column
    const int lastColumn = qMin(columns - 1, inside.right() / m_cell.width());
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int index = row * columns + column;
            if (index >= m_tiles.size())
                return found;
            found.append(m_tiles.at(index));
        }
    }
    return found;
}

QSize HistoryTileGrid::sizeHint() const
{
    return QSize(qMax(m_rowWidth, m_cell.width()), RowCount() * m_cell.height());
}

QSize HistoryTileGrid::minimumSizeHint() const { return sizeHint(); }

void HistoryTileGrid::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (!event->removed())
        return;
    // A tile deleted or taken elsewhere leaves no hole: the ones after it
    // move up.
    // Compared as objects: a child being destroyed is no longer a widget.
    // Searched from the end, where tiles are taken when a grid is emptied.
    const QObject *child = event->child();
    int index = m_tiles.size() - 1;
    while (index >= 0 && static_cast<const QObject *>(m_tiles.at(index)) != child)
        --index;
    if (index < 0)
        return;
    const int rowsBefore = RowCount();
    m_tiles.removeAt(index);
    PlaceTiles(index);
    if (RowCount() != rowsBefore)
        updateGeometry();
}

QRect HistoryTileGrid::CellRect(int index) const
{
    const int columns = ColumnCount();
    return QRect(QPoint((index % columns) * m_cell.width(), (index / columns) * m_cell.height()), m_cell);
}

int HistoryTileGrid::RowCount() const
{
    const int columns = ColumnCount();
    return (m_tiles.size() + columns - 1) / columns;
}

void HistoryTileGrid::PlaceTiles(int from)
{
    for (int i = from; i < m_tiles.size(); ++i)
        m_tiles.at(i)->setGeometry(CellRect(i));
}
