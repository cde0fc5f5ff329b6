#pragma once

#include <QList>
#include <QWidget>

// The tiles of one day group, in rows as wide as the page allows. All tiles
// share one size, so a tile's place follows from its index alone: adding one
// places just that tile, and the group's height changes only when a row
// starts. A layout would measure every tile again on each addition, which
// makes a long history slower with every tile it adds.
class HistoryTileGrid : public QWidget
{
    Q_OBJECT
public:
    // `rowWidth`: the width the rows may fill (see SetRowWidth).
    HistoryTileGrid(QWidget *parent, int rowWidth);

    // Appends the tile after the last one (the grid becomes its parent) and
    // shows it. The first tile's size is the size of every cell.
    void AddTile(QWidget *tile);

    // The width the rows may fill; a row holds at least one tile even when
    // that is wider. Tiles move only when the number per row changes.
    void SetRowWidth(int width);
    int RowWidth() const { return m_rowWidth; }

    int TileCount() const { return m_tiles.size(); }
    QWidget *TileAt(int index) const { return m_tiles.value(index); }
    int ColumnCount() const;
    // The tiles whose cells overlap `area` (in the grid's coordinates), in
    // their order; costs the number of rows the area spans.
    QList<QWidget *> TilesIn(const QRect &area) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void childEvent(QChildEvent *event) override;

private:
    QRect CellRect(int index) const;
    int RowCount() const;
    void PlaceTiles(int from);

    QList<QWidget *> m_tiles;
    QSize m_cell;
    int m_rowWidth;
};
