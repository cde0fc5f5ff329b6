#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class HistoryTileGrid;

// Frees the tile grids the page no longer shows, a slice of time at a time:
// their tile widgets one by one over the following ticks, their records on a
// worker thread, so that leaving a long history never stalls the window.
class HistoryGridReaper : public QObject
{
    Q_OBJECT
public:
    explicit HistoryGridReaper(QObject *parent = nullptr);

    // Hides the grid at once; its tile widgets and then the grid itself are
    // deleted over the following timer ticks. A grid already retired is left
    // alone.
    void Retire(HistoryTileGrid *grid);
    // Cells (records) of retired grids not freed yet.
    int RetiredTileCount() const;

    // Longest stretch of deleting per tick.
    static constexpr int kSliceMs = 2;

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    QList<QPointer<HistoryTileGrid>> m_grids;
    int m_timer = -1;
};
