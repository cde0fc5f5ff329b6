#include "download/DownloadQueue.h"

#include "core/AppPaths.h"
#include "download/VideoRowBatch.h"
#include "store/BackgroundRowWrites.h"
#include "store/Database.h"
#include "store/VideoRecords.h"

#include <QDebug>
#include <QFileInfo>

// The queue's batch actions: the download list's "全部开始", "全部暂停" and
// "删除选中" over many videos at once.

namespace {
// From this many rows a batch pause or resume is written behind the window:
// SQLite takes a few microseconds a row.
constexpr int kRowsWrittenBehind = 500;
} // namespace

void DownloadQueue::ResumeList(const QStringList &videoIds)
{
    const int direct = qMin(kSlots, videoIds.size());
    for (int i = 0; i < direct; ++i)
        Resume(videoIds.at(i), true);
    const QVariantMap waiting{{QStringLiteral("pause"), false}, {QStringLiteral("waiting"), true}};
    SaveAlike(videoIds.mid(direct), waiting);
    for (int i = direct; i < videoIds.size(); ++i)
        emit updateItem(videoIds.at(i), waiting);
}

void DownloadQueue::SaveAlike(const QStringList &videoIds, const QVariantMap &properties)
{
    // A long list is written behind the window (the store holds every later
    // read and write until it has ended); a short one costs less than the
    // hand-over. Not opened here: reopening the file can cost the click a
    // checkpoint. A missing file is left to the store's own open, which makes it whole.
    const QString file = CurrentUserDatabasePath();
    if (videoIds.size() >= kRowsWrittenBehind && QFileInfo::exists(file)) {
        BackgroundRowWrites::WriteAlike(file, videoIds, properties);
        return;
    }
    VideoRowBatch batch;
    batch.SaveAlike(videoIds, properties);
    batch.Commit();
}

void DownloadQueue::PauseList(const QStringList &videoIds)
{
    const QVariantMap paused{{QStringLiteral("pause"), true}, {QStringLiteral("waiting"), false}};
    int pausedTasks = 0;
    for (const QString &videoId : videoIds) {
        qDebug().noquote() << "video:" << videoId << " Pause";
        StopWaitingForSpace(videoId);
        PauseWhilePreparing(videoId);
        if (m_handles.contains(videoId)) {
            m_peer->Pause(m_handles.value(videoId));
            ++pausedTasks;
        }
    }
    SaveAlike(videoIds, paused);
    for (const QString &videoId : videoIds)
        emit updateItem(videoId, paused);
    QueueResumeWaiting(pausedTasks);
}

void DownloadQueue::DeleteList(const QStringList &videoIds)
{
    const QString root = CacheRoot();
    QVariantList rows;
    SelectVideos(QString(), {QStringLiteral("id"), QStringLiteral("videopath")}, rows);
    QMap<QString, QString> paths;
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        const QString relative = map.value(QStringLiteral("videopath")).toString();
        paths.insert(map.value(QStringLiteral("id")).toString(),
                     relative.isEmpty() ? QString() : JoinPath(root, relative));
    }
    VideoRowBatch batch;
    for (const QString &videoId : videoIds)
        DeleteTask(videoId, &batch, false, paths.value(videoId));
    batch.Commit();
    for (const QString &videoId : videoIds)
        emit removeItem(videoId);
}
