/*
 * Lays out the records of a day group as a grid of equal cells and lends a small pool of tile
 * widgets to the cells that overlap the area given to ShowArea. The records live in m_records.
 * m_shown maps a cell index to the tile showing it, and m_spare holds hidden tiles kept for reuse.
 * m_area remembers the last area, so that AddRecord and SetRowWidth can work it out again. The
 * grid's height follows its row count through sizeHint, so any change in the number of rows needs
 * updateGeometry.
 */
#include "history/HistoryTileGrid.h"

#include "history/RecordItemWidget.h"

#include <QChildEvent>
#include <QDebug>

#include <algorithm>

// The cell is kept at least 1×1 because ColumnCount, CellsIn and RowCount divide by its sides.
HistoryTileGrid::HistoryTileGrid(QWidget *parent, int rowWidth, const QSize &cell)
    : QWidget(parent)
    , m_cell(cell.expandedTo(QSize(1, 1)))
    , m_rowWidth(qMax(0, rowWidth))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Growing by a row must not repaint the rows already shown.
    setAttribute(Qt::WA_StaticContents);
    setMinimumWidth(m_rowWidth);
}

HistoryTileGrid::~HistoryTileGrid() = default;

void HistoryTileGrid::AddRecord(const QVariantMap &record)
{
    const int rowsBefore = RowCount();
    m_records.append(record);
    // Only a new row changes the height in sizeHint: with 3 columns, the fourth record raises the
    // row count from 1 to 2, and the fifth leaves it at 2.
    if (RowCount() != rowsBefore)
        updateGeometry();
    // A cell that starts in view gets its tile at once.
    const int index = m_records.size() - 1;
    if (m_area.intersects(CellRect(index)))
        ShowArea(m_area);
}

QVector<QVariantMap> HistoryTileGrid::TakeRecords()
{
    // Emptying the view first hides every tile and clears m_shown, whose indexes would otherwise
    // point past the records swapped out. m_area also becomes empty, so later records get no tile
    // until the next ShowArea.
    ShowArea(QRect());
    QVector<QVariantMap> records;
    records.swap(m_records);
    updateGeometry();
    return records;
}

void HistoryTileGrid::SetCoverage(const QHash<QString, int> &percents)
{
    m_coverage = percents;
    for (auto shown = m_shown.constBegin(); shown != m_shown.constEnd(); ++shown) {
        const QVariantMap &record = m_records.at(shown.key());
        // The record's own "covered" wins over the shared map; CoverageOf gives -1 when the id has
        // no percent.
        shown.value()->SetCoverage(record.value(QStringLiteral("covered"), CoverageOf(record)).toInt());
    }
}

int HistoryTileGrid::CoverageOf(const QVariantMap &record) const
{
    return m_coverage.value(record.value(QStringLiteral("id")).toString(), -1);
}

void HistoryTileGrid::SetRowWidth(int width)
{
    width = qMax(0, width);
    if (width == m_rowWidth)
        return;
    const int columnsBefore = ColumnCount();
    m_rowWidth = width;
    setMinimumWidth(width);
    // With 230-wide cells, going from 700 to 900 keeps 3 columns and moves nothing. At 920 there
    // are 4 columns, so every shown tile moves and the area is worked out again.
    if (ColumnCount() != columnsBefore) {
        for (auto shown = m_shown.constBegin(); shown != m_shown.constEnd(); ++shown)
            shown.value()->setGeometry(CellRect(shown.key()));
        ShowArea(m_area);
    }
    updateGeometry();
}

int HistoryTileGrid::ColumnCount() const
{
    // A width narrower than one cell still gives one column: 100 / 230 = 0, which becomes 1.
    return qMax(1, m_rowWidth / m_cell.width());
}

QRect HistoryTileGrid::CellRect(int index) const
{
    const int columns = ColumnCount();
    // With 3 columns and 230×230 cells, index 7 lies in row 2, column 1, at (230, 460).
    return QRect(QPoint((index % columns) * m_cell.width(), (index / columns) * m_cell.height()), m_cell);
}

QList<int> HistoryTileGrid::CellsIn(const QRect &area) const
{
    QList<int> found;
    const QRect inside = area & QRect(QPoint(0, 0), sizeHint());
    if (inside.isEmpty() || m_records.isEmpty())
        return found;
    const int columns = ColumnCount();
    const int firstRow = inside.top() / m_cell.height();
    // bottom() and right() are the last pixel inside the area, so an area ending exactly on a
    // row's edge does not reach the next row.
    const int lastRow = inside.bottom() / m_cell.height();
    const int firstColumn = inside.left() / m_cell.width();
    if (firstColumn >= columns)
        return found; // right of the last column
    const int lastColumn = qMin(columns - 1, inside.right() / m_cell.width());
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int column = firstColumn; column <= lastColumn; ++column) {
            const int index = row * columns + column;
            // Indexes only grow from here, so the first index past the last record ends the
            // search. The list stays in ascending order, which the binary_search in ShowArea
            // needs.
            if (index >= m_records.size())
                return found;
            found.append(index);
        }
    }
    return found;
}

void HistoryTileGrid::ShowArea(const QRect &area)
{
    m_area = area;
    const QList<int> cells = CellsIn(area);
    // Tiles of cells that left the view go to the cells that came in as
    // they are, only moved: hiding and showing a tile again costs more than
    // the rest of showing another record in it.
    QList<RecordItemWidget *> leaving;
    for (auto shown = m_shown.begin(); shown != m_shown.end();) {
        if (std::binary_search(cells.begin(), cells.end(), shown.key())) {
            ++shown;
            continue;
        }
        leaving.append(shown.value());
        shown = m_shown.erase(shown);
    }
    for (int index : cells) {
        // A cell that keeps its tile is not shown again, so that tile keeps its picture.
        if (m_shown.contains(index))
            continue;
        RecordItemWidget *tile = leaving.isEmpty() ? SpareTile() : leaving.takeLast();
        tile->ShowRecord(m_records.at(index), CoverageOf(m_records.at(index)));
        tile->setGeometry(CellRect(index));
        tile->show();
        m_shown.insert(index, tile);
        emit tileShown(tile);
    }
    for (RecordItemWidget *tile : qAsConst(leaving)) {
        tile->hide();
        m_spare.append(tile);
    }
}

RecordItemWidget *HistoryTileGrid::SpareTile()
{
    if (!m_spare.isEmpty())
        return m_spare.takeLast();
    // The tile starts empty and is a child of the grid, so the grid's deletion deletes it too.
    auto *tile = new RecordItemWidget(this, QString(), QString(), 0);
    tile->resize(m_cell);
    return tile;
}

QList<RecordItemWidget *> HistoryTileGrid::TilesIn(const QRect &area) const
{
    QList<RecordItemWidget *> found;
    for (int index : CellsIn(area)) {
        if (RecordItemWidget *tile = m_shown.value(index))
            found.append(tile);
    }
    return found;
}

QList<RecordItemWidget *> HistoryTileGrid::ShownTiles() const
{
    QList<int> cells = m_shown.keys();
    // QHash gives its keys in no set order, hence the sort.
    std::sort(cells.begin(), cells.end());
    QList<RecordItemWidget *> tiles;
    for (int index : cells)
        tiles.append(m_shown.value(index));
    return tiles;
}

bool HistoryTileGrid::DeleteOneTileWidget()
{
    if (!m_spare.isEmpty()) {
        delete m_spare.takeLast();
        return true;
    }
    if (m_shown.isEmpty())
        return false;
    const auto last = m_shown.begin();
    RecordItemWidget *tile = last.value();
    // The entry is erased before the delete. The delete sends childEvent, which would otherwise
    // erase the same entry and leave this iterator dangling. The tile removed is the first in the
    // hash's order, not a chosen cell.
    m_shown.erase(last);
    delete tile;
    return true;
}

void HistoryTileGrid::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (!event->removed())
        return;
    // A tile deleted or taken elsewhere is forgotten; its cell gets another
    // at the next ShowArea. Compared as objects: a child being destroyed is
    // no longer a widget.
    const QObject *child = event->child();
    for (auto shown = m_shown.begin(); shown != m_shown.end(); ++shown) {
        if (static_cast<const QObject *>(shown.value()) == child) {
            m_shown.erase(shown);
            return;
        }
    }
    for (int i = 0; i < m_spare.size(); ++i) {
        if (static_cast<const QObject *>(m_spare.at(i)) == child) {
            m_spare.removeAt(i);
            return;
        }
    }
}

QSize HistoryTileGrid::sizeHint() const
{
    // With no records the height is 0, and the width never goes below one cell.
    return QSize(qMax(m_rowWidth, m_cell.width()), RowCount() * m_cell.height());
}

QSize HistoryTileGrid::minimumSizeHint() const { return sizeHint(); }

int HistoryTileGrid::RowCount() const
{
    const int columns = ColumnCount();
    // Rounds up: 7 records in 3 columns take 3 rows.
    return (m_records.size() + columns - 1) / columns;
}
