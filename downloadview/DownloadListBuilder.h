#pragma once

#include "downloadview/DownloadRows.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QVariantMap>

class DownloadTableModel;

// Feeds the download table's model over time: the download list is read (at
// once when the store is small, on a worker thread otherwise) and its rows
// are then built two a 1 ms tick. Live updates are kept as they come and
// merged into the rows on the next turns of the event loop, a few
// milliseconds a turn, so a second's updates for thousands of rows hold the
// loop no longer than a frame and cost one repaint of what is in sight.
class DownloadListBuilder : public QObject
{
    Q_OBJECT
public:
    explicit DownloadListBuilder(DownloadTableModel *model, QObject *parent = nullptr);
    ~DownloadListBuilder() override;

    // Reads every unfinished video into the model (row 0 a spacer) and starts
    // building. With more videos in the store than a frame can read, the
    // rows shown so far stay until the worker's list replaces them.
    void Build();
    void Stop();
    bool IsBuilding() const { return m_buildTimer != -1 || m_loading; }
    // A worker reads the list: live updates and removals until it is back
    // are kept for its rows as well (KeepUpdate, KeepRemoval).
    bool IsLoading() const { return m_loading; }
    void KeepUpdate(const QString &videoId, const QVariantMap &property);
    void KeepRemoval(const QString &videoId);

    // Stores holding at most this many videos are read on the GUI thread.
    static const int kReadAtOnce = 1000;
    // Live updates were kept in the model (DownloadTableModel::KeepUpdate):
    // they are merged and shown from the next turn on.
    void MergeSoon();
    // Time a turn of the event loop gives to merging kept updates.
    static const int kMergeBudgetMs = 4;
    // Stops merging: the rows and what was kept for them are gone.
    void Forget();

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void startBuilding();
    void loaded(int ticket, const DownloadRows &rows, bool read);
    void mergeKept();

    DownloadTableModel *m_model;
    int m_buildTimer = -1;
    int m_mergeTimer = -1;
    bool m_loading = false;
    int m_ticket = 0;
    QHash<QString, QVariantMap> m_keptUpdates;
    QSet<QString> m_keptRemovals;
};
