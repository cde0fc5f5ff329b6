/*
 * Fills DownloadTableModel with the unfinished download list and then has it build rows a few at a
 * time. A small store is selected here; a large one goes to DownloadListLoader, whose answer is
 * taken only while `m_loading` is set and the ticket still matches. Updates and removals that
 * arrive during the read are held here and replayed onto the worker's rows. A separate
 * zero-interval timer merges updates kept in the model, one budgeted slice a turn, for as long as
 * the model reports more.
 */
#include "downloadview/DownloadListBuilder.h"

#include "downloadview/DownloadListLoader.h"
#include "downloadview/DownloadTableModel.h"
#include "store/VideoListSnapshot.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimerEvent>

namespace {
// Rows the model builds on each tick of the 1 ms build timer.
const int kRowsATick = 2;

QStringList listColumns()
{
    return {QStringLiteral("id"),        QStringLiteral("num"),      QStringLiteral("title"),
            QStringLiteral("updatetime"), QStringLiteral("totalsize"), QStringLiteral("downsize"),
            QStringLiteral("status"),    QStringLiteral("pause"),    QStringLiteral("waiting")};
}

QString listCondition()
{
    // Every video whose status is not Complete, sorted by the pause column and then by the waiting
    // column.
    return QStringLiteral("where status <> %1 order by pause,waiting").arg(VideoStatus::Complete);
}
} // namespace

DownloadListBuilder::DownloadListBuilder(DownloadTableModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

DownloadListBuilder::~DownloadListBuilder()
{
    Stop();
    Forget();
}

void DownloadListBuilder::Build()
{
    QElapsedTimer elapsed;
    elapsed.start();
    // Also cancels a worker read still under way, by moving the ticket on, and drops what was kept
    // for it.
    Stop();
    // An empty file name falls back to reading on this thread, even for a large store.
    if (VideoListSnapshot::RowCount() > kReadAtOnce) {
        const QString file = VideoListSnapshot::CurrentUserFile();
        if (!file.isEmpty()) {
            m_loading = true;
            DownloadListLoader::Start(m_ticket, file, listCondition(), listColumns(), this,
                                      &DownloadListBuilder::loaded);
            qDebug() << "downloading list: read on a worker, asked in" << elapsed.elapsed() << "ms";
            return;
        }
    }
    QVariantList records;
    SelectVideos(listCondition(), listColumns(), records);
    // Row 0 is the spacer, which is why building starts at row 1.
    m_model->ResetRows([&records](DownloadRows &rows) {
        rows.AppendSpacer();
        for (const QVariant &record : qAsConst(records))
            rows.AppendVideo(record.toMap());
    });
    qDebug() << "downloading list time:" << elapsed.elapsed();
    startBuilding();
}

void DownloadListBuilder::startBuilding()
{
    m_model->StartBuilding(1);
    m_buildTimer = startTimer(1);
}

void DownloadListBuilder::loaded(int ticket, const DownloadRows &rows, bool read)
{
    // A result after Stop or after a newer Build carries an old ticket and is dropped.
    if (!m_loading || ticket != m_ticket)
        return;
    QElapsedTimer elapsed;
    elapsed.start();
    m_loading = false;
    ++m_ticket;
    if (!read)
        qDebug() << "downloading list: the worker could not read the list; it shows empty";
    // The merge timer is killed because the rows it would merge into are about to be replaced.
    Forget();
    // Copied and cleared first, so that nothing kept for these rows is replayed a second time
    // later.
    const QHash<QString, QVariantMap> updates = m_keptUpdates;
    const QStringList removals = m_keptRemovals.values();
    m_keptUpdates.clear();
    m_keptRemovals.clear();
    m_model->ResetRows([&](DownloadRows &fresh) {
        fresh = rows;
        // What the queue said while the worker read: the read may have come
        // before it.
        fresh.Remove(removals);
        for (auto it = updates.constBegin(); it != updates.constEnd(); ++it)
            fresh.Merge(it.key(), it.value());
    });
    qDebug() << "downloading list:" << rows.size() << "videos shown in" << elapsed.elapsed() << "ms";
    startBuilding();
}

void DownloadListBuilder::KeepUpdate(const QString &videoId, const QVariantMap &property)
{
    // Kept updates merge key by key: {downsize: 10} and then {status: 2} keep both keys, and a
    // repeated key keeps its last value.
    QVariantMap &kept = m_keptUpdates[videoId];
    for (auto it = property.constBegin(); it != property.constEnd(); ++it)
        kept.insert(it.key(), it.value());
}

void DownloadListBuilder::KeepRemoval(const QString &videoId)
{
    // Any update kept for the video is dropped; a later one would find no row in Merge and change
    // nothing.
    m_keptUpdates.remove(videoId);
    m_keptRemovals.insert(videoId);
}

void DownloadListBuilder::Stop()
{
    // A worker still reading reports to a ticket nobody waits for.
    if (m_loading) {
        m_loading = false;
        ++m_ticket;
    }
    m_keptUpdates.clear();
    m_keptRemovals.clear();
    // -1 marks that no build timer is running.
    if (m_buildTimer != -1) {
        killTimer(m_buildTimer);
        m_buildTimer = -1;
    }
    m_model->StopBuilding();
}

void DownloadListBuilder::MergeSoon()
{
    // At most one merge timer at a time; repeated calls before it fires do nothing.
    if (m_mergeTimer == -1)
        m_mergeTimer = startTimer(0);
}

void DownloadListBuilder::Forget()
{
    if (m_mergeTimer != -1) {
        killTimer(m_mergeTimer);
        m_mergeTimer = -1;
    }
}

void DownloadListBuilder::mergeKept()
{
    // The timer fires again each turn while the model reports more to merge, and is killed once it
    // does not.
    if (!m_model->MergeKept(kMergeBudgetMs))
        Forget();
}

void DownloadListBuilder::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_mergeTimer) {
        mergeKept();
    } else if (event->timerId() == m_buildTimer) {
        // Building ends when the model reports nothing built or its rows are no longer building.
        if (!m_model->BuildNext(kRowsATick) || !m_model->Rows().IsBuilding())
            Stop();
    } else {
        QObject::timerEvent(event);
    }
}
