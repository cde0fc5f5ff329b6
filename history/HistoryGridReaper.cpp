/*
 * Frees retired tile grids a little at a time on one Qt timer. Retire hides a grid and queues it.
 * Each tick deletes tile widgets one by one until the slice runs out; once a grid has none left,
 * its records go to HistoryRecordDisposal and the grid is deleted. The timer runs only while the
 * queue holds grids.
 */
#include "history/HistoryGridReaper.h"

#include "history/HistoryRecordDisposal.h"
#include "history/HistoryTileGrid.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimerEvent>

namespace
{
constexpr int kTickMs = 1;
} // namespace

HistoryGridReaper::HistoryGridReaper(QObject *parent)
    : QObject(parent)
{
}

void HistoryGridReaper::Retire(HistoryTileGrid *grid)
{
    // A null or already queued grid is skipped, so no grid is deleted twice.
    if (!grid || m_grids.contains(grid))
        return;
    // A grid with no records and no tile widgets is cheap to free, so it goes at once and starts
    // no timer.
    if (grid->TileCount() == 0 && grid->TileWidgetCount() == 0) {
        delete grid;
        return;
    }
    grid->hide();
    m_grids.append(grid);
    if (m_timer == -1)
        m_timer = startTimer(kTickMs);
}

int HistoryGridReaper::RetiredTileCount() const
{
    int count = 0;
    for (const QPointer<HistoryTileGrid> &grid : m_grids) {
        // A grid deleted elsewhere reads as null here and adds nothing.
        if (grid)
            count += grid->TileCount();
    }
    return count;
}

void HistoryGridReaper::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer) {
        QObject::timerEvent(event);
        return;
    }
    QElapsedTimer slice;
    slice.start();
    while (!m_grids.isEmpty() && slice.elapsed() < kSliceMs) {
        HistoryTileGrid *grid = m_grids.first();
        // Tile widgets one by one; the records, however many, go to a
        // worker thread with the grid's end.
        if (grid && grid->DeleteOneTileWidget())
            continue;
        // The first grid leaves the queue once it has no tile widget left, or when it was already
        // deleted elsewhere.
        m_grids.removeFirst();
        if (grid) {
            HistoryRecordDisposal::Later(grid->TakeRecords());
            delete grid;
        }
    }
    if (m_grids.isEmpty()) {
        killTimer(m_timer);
        m_timer = -1;
        qDebug() << "HistoryGridReaper: every retired tile deleted";
    }
}
