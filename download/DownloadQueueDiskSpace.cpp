#include "download/DownloadQueue.h"

#include "download/DiskGuard.h"
#include "download/peer/SeedSize.h"
#include "store/VideoRecords.h"

#include <QDebug>

// The disk guard's part of the queue: a lesson that would not fit waits, running
// ones that no longer fit pause, and both go on once the space is back.

bool DownloadQueue::FitsOnDisk(const QString &videoId, const QByteArray &seed, const QString &saveFolder)
{
    bool known = false;
    qint64 budget = DiskGuard::Budget(saveFolder, &known);
    if (!known)
        return true;
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"), {QStringLiteral("downsize"), QStringLiteral("totalsize")}, rows,
                 {{QStringLiteral(":id"), videoId}});
    const QVariantMap row = rows.value(0).toMap();
    qint64 need = SeedSize::TotalBytes(seed);
    if (row.value(QStringLiteral("totalsize")).toLongLong() == need)
        need -= row.value(QStringLiteral("downsize")).toLongLong();
    need = qMax<qint64>(0, need);
    // What the running downloads will still write is spoken for already.
    for (auto it = m_activeTasks.constBegin(); it != m_activeTasks.constEnd(); ++it) {
        if (it.value() == 0 || it.key() == videoId || m_peer->IsPaused(it.value()))
            continue;
        const PeerTaskProgress progress = m_peer->Progress(it.value());
        budget -= qMax<qint64>(0, progress.wanted - progress.done);
    }
    if (need <= budget) {
        StopWaitingForSpace(videoId);
        return true;
    }
    qDebug().noquote() << "video:" << videoId << "needs" << need << "bytes, the disk has" << budget
                       << "beyond its reserve: waits for space";
    WaitForSpace(videoId, need);
    return false;
}

void DownloadQueue::WaitForSpace(const QString &videoId, qint64 need)
{
    m_activeTasks.remove(videoId);
    m_waitingForSpace.insert(videoId, need);
    const QVariantMap waiting{{QStringLiteral("pause"), false}, {QStringLiteral("waiting"), true}};
    UpdateVideo(videoId, waiting, false);
    QVariantMap shown = waiting;
    // For the views only: the reason is no column of the school's table.
    shown.insert(QStringLiteral("waitreason"), DiskGuard::ShortageReason());
    emit updateItem(videoId, shown);
    SetDiskShortage(true);
    // A smaller lesson behind it may still fit.
    QueueResumeWaiting(1);
}

void DownloadQueue::GuardDiskSpace()
{
    const QString root = CacheRoot();
    if (root.isEmpty())
        return;
    bool known = false;
    qint64 budget = DiskGuard::Budget(root, &known);
    if (!known)
        return;
    const QVariantMap waiting{{QStringLiteral("pause"), false}, {QStringLiteral("waiting"), true}};
    const QVariantMap running{{QStringLiteral("pause"), false}, {QStringLiteral("waiting"), false}};
    // Tasks in queue order: those that fit go on (the earlier first), the
    // rest pause before they could fill the disk.
    const QMap<QString, PeerTaskId> tasks = m_activeTasks;
    for (auto it = tasks.constBegin(); it != tasks.constEnd(); ++it) {
        if (it.value() == 0)
            continue;
        const QString &videoId = it.key();
        const bool heldForSpace = m_waitingForSpace.contains(videoId);
        if (!heldForSpace && m_peer->IsPaused(it.value()))
            continue; // the student's own pause
        const PeerTaskProgress progress = m_peer->Progress(it.value());
        const qint64 remaining = qMax<qint64>(0, progress.wanted - progress.done);
        if (remaining <= budget) {
            budget -= remaining;
            if (heldForSpace && !IsQueueFull(videoId)) {
                qDebug().noquote() << "video:" << videoId << "disk space is back, downloading on";
                m_waitingForSpace.remove(videoId);
                m_peer->Resume(it.value());
                UpdateVideo(videoId, running, false);
                QVariantMap shown = running;
                shown.insert(QStringLiteral("waitreason"), QString());
                emit updateItem(videoId, shown);
            }
        } else if (!heldForSpace) {
            qDebug().noquote() << "video:" << videoId << "paused: it needs" << remaining << "bytes, the disk has"
                               << budget << "beyond its reserve";
            m_peer->Pause(it.value());
            m_waitingForSpace.insert(videoId, remaining);
            UpdateVideo(videoId, waiting, false);
            QVariantMap shown = waiting;
            shown.insert(QStringLiteral("waitreason"), DiskGuard::ShortageReason());
            emit updateItem(videoId, shown);
        }
    }
    // Videos kept from starting try again once their bytes would fit.
    const QMap<QString, qint64> held = m_waitingForSpace;
    for (auto it = held.constBegin(); it != held.constEnd(); ++it) {
        if (m_handles.contains(it.key()) || it.value() > budget || IsQueueFull(it.key()))
            continue;
        budget -= it.value();
        StopWaitingForSpace(it.key());
        Resume(it.key(), true);
    }
    SetDiskShortage(!m_waitingForSpace.isEmpty());
}

void DownloadQueue::StopWaitingForSpace(const QString &videoId)
{
    // The reason leaves the row with it, or a later wait for a slot would
    // still read as a full disk.
    if (m_waitingForSpace.remove(videoId) > 0)
        emit updateItem(videoId, QVariantMap{{QStringLiteral("waitreason"), QString()}});
}

void DownloadQueue::SetDiskShortage(bool isShort)
{
    if (isShort == m_diskShort)
        return;
    m_diskShort = isShort;
    qDebug() << (isShort ? "downloads wait for disk space" : "no download waits for disk space any more");
    emit diskSpaceShort(isShort);
}
