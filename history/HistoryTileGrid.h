#pragma once

#include <QHash>
#include <QList>
#include <QVariantMap>
#include <QVector>
#include <QWidget>

class RecordItemWidget;

// The records of one day group, in rows of cells as wide as the page allows.
// Every cell has the size of a tile, so a cell's place follows from its
// index alone, and only the cells the page shows have a tile: a tile that
// scrolls out of view is given to the next cell that comes in. A group of
// thousands of records costs a handful of widgets, and adding a record
// costs no widget at all unless its cell is in view.
class HistoryTileGrid : public QWidget
{
    Q_OBJECT
public:
    // `rowWidth`: the width the rows may fill (see SetRowWidth); `cell`: the
    // size of a tile.
    HistoryTileGrid(QWidget *parent, int rowWidth, const QSize &cell);
    ~HistoryTileGrid() override;

    // Appends a cell for the record after the last one. It gets a tile at
    // the next ShowArea that covers it.
    void AddRecord(const QVariantMap &record);
    // Cells (records), with or without a tile.
    int TileCount() const { return m_records.size(); }
    QVariantMap RecordAt(int index) const { return m_records.value(index); }
    // Takes the records away (for freeing elsewhere); the grid is empty after.
    QVector<QVariantMap> TakeRecords();
    // The share of each lesson really watched (video id → percent), for the
    // records without their own "covered"; the tiles in view show it at once.
    // Shared with the page, never copied.
    void SetCoverage(const QHash<QString, int> &percents);

    // The width the rows may fill; a row holds at least one cell even when
    // that is wider. Tiles move only when the number per row changes.
    void SetRowWidth(int width);
    int RowWidth() const { return m_rowWidth; }
    int ColumnCount() const;
    QRect CellRect(int index) const;
    // The indexes of the cells that overlap `area` (in the grid's
    // coordinates), in order; costs the number of rows the area spans.
    QList<int> CellsIn(const QRect &area) const;

    // Gives a tile to exactly the cells that overlap `area` and takes the
    // tiles of every other cell back (hidden, kept for the next cells).
    void ShowArea(const QRect &area);
    // The tile showing the cell, or none when the cell is out of view.
    RecordItemWidget *TileAt(int index) const { return m_shown.value(index); }
    // The tiles showing the cells that overlap `area`, in the cells' order.
    QList<RecordItemWidget *> TilesIn(const QRect &area) const;
    // The tiles showing a cell, in the cells' order.
    QList<RecordItemWidget *> ShownTiles() const;
    // Tile widgets the grid holds, shown or kept for reuse.
    int TileWidgetCount() const { return m_shown.size() + m_spare.size(); }
    // Deletes one tile widget (a spare one first); false when none is left.
    bool DeleteOneTileWidget();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void childEvent(QChildEvent *event) override;

signals:
    // A tile now shows the record of a cell (a new one or one reused).
    void tileShown(RecordItemWidget *tile);

private:
    int RowCount() const;
    int CoverageOf(const QVariantMap &record) const;
    RecordItemWidget *SpareTile();
    void Hand(RecordItemWidget *tile);

    QVector<QVariantMap> m_records;
    QHash<QString, int> m_coverage;
    QHash<int, RecordItemWidget *> m_shown;
    QList<RecordItemWidget *> m_spare;
    QRect m_area;
    QSize m_cell;
    int m_rowWidth;
};
