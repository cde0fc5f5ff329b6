#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class HistoryTileGrid;

// Frees the tile grids the page no longer shows a slice of time at a time.
// A long history has thousands of tiles, and destroying them all in one go
// would freeze the window for a good part of a second just as the student
// leaves the page.
class HistoryGridReaper : public QObject
{
    Q_OBJECT
public:
    explicit HistoryGridReaper(QObject *parent = nullptr);

    // Hides the grid at once; its tiles and then the grid itself are deleted
    // over the following timer ticks. A grid already retired is left alone.
    void Retire(HistoryTileGrid *grid);
    // Tiles of retired grids not deleted yet.
    int RetiredTileCount() const;

    // Longest stretch of deleting per tick.
    static constexpr int kSliceMs = 2;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QList<QPointer<HistoryTileGrid>> m_grids;
    int m_timer = -1;
};
