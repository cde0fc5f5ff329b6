/*
 * Runs lesson downloads through kSlots slots. A video holds a slot with task id 0 in m_activeTasks
 * while LessonSeedFetch gets its record and then its seed, and with its peer task's id once
 * StartBtDownload adds the task; a paused task stays there but stops counting as busy. Videos that
 * find no free slot are marked waiting in the database and picked up later by ResumeWaiting
 * through a queued call. A one-second timer polls each task and saves progress in one batch;
 * finished videos leave m_activeTasks but keep their handle in m_handles and seed until a
 * minute-based countdown ends.
 */
#include "download/DownloadQueue.h"

#include "core/AppPaths.h"
#include "core/AppValues.h"
#include "download/DiskGuard.h"
#include "download/LessonSeedFetch.h"
#include "download/peer/ResumeDataFile.h"
#include "download/VideoRowBatch.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QNetworkReply>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimerEvent>

namespace {
// Progress poll period; each poll also ends with the disk space check.
constexpr int kProgressIntervalMs = 1000;
// One tick of the seeding countdown: kSeedingMinutes counts these ticks.
constexpr int kSeedingIntervalMs = 60000;
constexpr int kFlushDelayMs = 1000;
constexpr int kSeedingMinutes = 10;
// Port range handed to the peer session when the library first starts.
constexpr int kFirstPort = 9010;
constexpr int kLastPort = 9030;


// Set by Instance and cleared both by the post routine and by the destructor, so Instance never
// hands out a queue already deleted.
DownloadQueue *g_instance = nullptr;

void destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

// Unlike JoinPath, keeps the result relative and unnormalised, as stored in the videopath column:
// "abc" and "lesson.mp4" give "abc/lesson.mp4", an empty file name gives just "abc".
QString joinRelative(const QString &folder, const QString &name)
{
    if (folder.isEmpty())
        return name;
    if (name.isEmpty())
        return folder;
    return folder + QLatin1Char('/') + name;
}

// A missing file is not an error; only a failed removal is logged.
void removeFile(const QString &path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        qDebug() << "cannot delete" << path;
}
} // namespace

DownloadQueue *DownloadQueue::Instance()
{
    if (!g_instance) {
        g_instance = new DownloadQueue;
        // The peer session must stop (and write its resume data) before the
        // process ends; the application object's end is the last safe moment.
        qAddPostRoutine(destroyInstance);
    }
    return g_instance;
}

// The fetcher gets a predicate telling whether a video still has an entry in m_activeTasks.
// Recovery runs from the constructor, so the first Instance call already resumes unfinished
// videos.
DownloadQueue::DownloadQueue(QObject *parent)
    : QObject(parent)
    , m_fetch(new LessonSeedFetch([this](const QString &videoId) { return m_activeTasks.contains(videoId); }, this))
    , m_peer(new PeerSession(this))
{
    connect(m_fetch, &LessonSeedFetch::recordFetched, this, &DownloadQueue::RecordFetched);
    connect(m_fetch, &LessonSeedFetch::seedFetched, this, &DownloadQueue::SeedFetched);
    connect(m_fetch, &LessonSeedFetch::failed, this, &DownloadQueue::Fail);
    RecoverAfterStart();
}

DownloadQueue::~DownloadQueue()
{
    if (g_instance == this)
        g_instance = nullptr;
    // Tasks are not paused or released one by one: the session writes the
    // resume data of every unfinished task as it stops.
    if (m_libraryStarted)
        m_peer->Shutdown();
}

// Every unfinished video (queued, record received or downloading) is written waiting and unpaused,
// then at most kSlots of them are resumed; the others keep the waiting flag for ResumeWaiting.
void DownloadQueue::RecoverAfterStart()
{
    qDebug() << "DownloadQueue";
    PauseAllVideos();
    qDebug() << "DownloadQueue: all videos paused";

    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("update VideoList set waiting = :waiting, pause = :pause where status = :status1 "
                                 "or status = :status2 or status = :status3"));
    query.bindValue(QStringLiteral(":waiting"), QStringLiteral("true"));
    query.bindValue(QStringLiteral(":pause"), QStringLiteral("false"));
    query.bindValue(QStringLiteral(":status1"), VideoStatus::Queued);
    query.bindValue(QStringLiteral(":status2"), VideoStatus::RecordReceived);
    query.bindValue(QStringLiteral(":status3"), VideoStatus::Downloading);
    if (!query.exec())
        qDebug() << "DownloadQueue: marking unfinished videos waiting failed" << query.lastError().text();

    QVariantList rows;
    SelectVideos(QStringLiteral("where status = %1 or status = %2 or status = %3")
                     .arg(VideoStatus::Queued)
                     .arg(VideoStatus::RecordReceived)
                     .arg(VideoStatus::Downloading),
                 {QStringLiteral("id")}, rows);
    for (int i = 0; i < rows.size() && i < kSlots; ++i)
        Resume(rows.at(i).toMap().value(QStringLiteral("id")).toString(), true);
}

// A preparing video (task id 0) always counts, even when it is the excluded one; a task counts
// only while unpaused and not excluded. stopAtFull ends the walk at kSlots, which is all
// IsQueueFull needs.
int DownloadQueue::BusySlots(const QString &excludedVideoId, bool stopAtFull)
{
    int count = 0;
    for (auto it = m_activeTasks.constBegin(); it != m_activeTasks.constEnd(); ++it) {
        if (it.value() == 0)
            ++count;
        else if (!m_peer->IsPaused(it.value()) && it.key() != excludedVideoId)
            ++count;
        if (stopAtFull && count >= kSlots)
            break;
    }
    return count;
}

bool DownloadQueue::IsQueueFull(const QString &excludedVideoId)
{
    qDebug() << "current download count:" << m_activeTasks.size();
    // The video being streamed to the player never waits for a slot.
    if (!excludedVideoId.isEmpty() && excludedVideoId == m_streamedVideoId)
        return false;
    return BusySlots(excludedVideoId, true) >= kSlots;
}

void DownloadQueue::AddDownload(const QString &videoId, const QString &title)
{
    // A video already preparing or downloading is not added twice.
    if (m_activeTasks.contains(videoId))
        return;
    qDebug().noquote() << "video:" << videoId << " add download";
    const QDateTime now = QDateTime::currentDateTime();
    if (IsQueueFull(videoId)) {
        qDebug().noquote() << "video:" << videoId << " wait";
        // Rows of videos that must wait are collected and written together after a quiet second;
        // each new one restarts the timer, so a burst of additions costs one transaction.
        m_pendingWaiting.insert(videoId, QVariantMap{{QStringLiteral("pause"), false},
                                                     {QStringLiteral("waiting"), true},
                                                     {QStringLiteral("uploaded"), true},
                                                     {QStringLiteral("title"), title},
                                                     {QStringLiteral("status"), VideoStatus::Queued},
                                                     {QStringLiteral("downtime"), now}});
        if (m_flushTimer != -1)
            killTimer(m_flushTimer);
        m_flushTimer = startTimer(kFlushDelayMs);
        return;
    }
    // An earlier addition still waiting to be written would, once flushed,
    // mark the running video waiting again.
    m_pendingWaiting.remove(videoId);
    // Id 0 marks it preparing: it holds a slot while its record and seed are fetched.
    m_activeTasks.insert(videoId, 0);
    const QVariantMap properties{{QStringLiteral("status"), VideoStatus::Queued}, {QStringLiteral("uploaded"), true},
                                 {QStringLiteral("waiting"), false},      {QStringLiteral("title"), title},
                                 {QStringLiteral("pause"), false},        {QStringLiteral("downtime"), now}};
    UpdateVideo(videoId, properties, true);
    // RecordFetched continues the chain and SeedFetched starts the task; a failure at either step
    // arrives through Fail.
    m_fetch->FetchRecord(videoId);
    emit updateItem(videoId, properties);
}

void DownloadQueue::ReplyFinished(QNetworkReply *reply)
{
    m_fetch->HandleReply(reply);
}

void DownloadQueue::RecordFetched(const QString &videoId, const QVariantMap &properties, const QString &seedUrl)
{
    UpdateVideo(videoId, properties, false);
    emit updateItem(videoId, properties);
    m_fetch->FetchSeed(videoId, seedUrl);
}

void DownloadQueue::SeedFetched(const QString &videoId, const QByteArray &seed)
{
    if (m_pausedPreparing.remove(videoId)) {
        // The student paused it on the way: it keeps its seed and waits to
        // be resumed, and its slot goes to a waiting video.
        qDebug().noquote() << "video:" << videoId << " paused before its download started";
        m_activeTasks.remove(videoId);
        Announce(videoId, {{QStringLiteral("seed"), seed},
                           {QStringLiteral("status"), VideoStatus::RecordReceived},
                           {QStringLiteral("pause"), true},
                           {QStringLiteral("waiting"), false}});
        QueueResumeWaiting(1);
        return;
    }
    const QVariantMap properties{{QStringLiteral("seed"), seed},
                                 {QStringLiteral("status"), VideoStatus::RecordReceived},
                                 {QStringLiteral("pause"), false},
                                 {QStringLiteral("waiting"), false}};
    UpdateVideo(videoId, properties, false);
    emit updateItem(videoId, properties);
    // Its preparing entry goes first: StartBtDownload checks slots without excluding anyone, and
    // this id-0 entry would count against the video itself.
    m_activeTasks.remove(videoId);
    StartBtDownload(videoId, seed);
}

void DownloadQueue::Fail(const QString &videoId, VideoStatus::Value status)
{
    m_pausedPreparing.remove(videoId);
    const QVariantMap properties{{QStringLiteral("status"), status},
                                 {QStringLiteral("pause"), true},
                                 {QStringLiteral("waiting"), false}};
    // Frees the slot held while preparing or downloading. The row is written with waiting false,
    // so ResumeWaiting, which selects waiting rows only, never picks the failed video.
    m_activeTasks.remove(videoId);
    UpdateVideo(videoId, properties, false);
    emit updateItem(videoId, properties);
    QueueResumeWaiting(1);
}

// ResumeWaiting is reached by name, so it must stay invocable through the meta-object system.
void DownloadQueue::QueueResumeWaiting(int count)
{
    // Never inside the handler that freed the slot.
    QMetaObject::invokeMethod(this, "ResumeWaiting", Qt::QueuedConnection, Q_ARG(int, count));
}

void DownloadQueue::Announce(const QString &videoId, const QVariantMap &properties)
{
    UpdateVideo(videoId, properties, false);
    emit updateItem(videoId, properties);
}

void DownloadQueue::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_progressTimer)
        RefreshProgress();
    else if (event->timerId() == m_seedingTimer)
        CountDownSeeding();
    else if (event->timerId() == m_flushTimer)
        FlushPendingWaiting();
    else
        QObject::timerEvent(event);
}

void DownloadQueue::FlushPendingWaiting()
{
    // -1 marks that no flush is pending, which AddDownload checks before restarting the timer.
    killTimer(m_flushTimer);
    m_flushTimer = -1;
    VideoRowBatch batch;
    for (auto it = m_pendingWaiting.constBegin(); it != m_pendingWaiting.constEnd(); ++it)
        batch.Save(it.key(), it.value(), true);
    batch.Commit();
    m_pendingWaiting.clear();
    emit resetItem();
    // Slots that freed while these videos were not yet written found no
    // waiting row; without this the videos would wait for the next slot to
    // free, which may never happen.
    const int freeSlots = kSlots - BusySlots(QString(), false);
    if (freeSlots > 0)
        QueueResumeWaiting(freeSlots);
}

void DownloadQueue::ResumeWaiting(int count)
{
    if (count <= 0)
        return;
    QVariantList rows;
    // Videos waiting for disk space are passed over: the guard starts them.
    SelectVideos(QStringLiteral("where waiting = 'true' limit %1").arg(count + m_waitingForSpace.size()),
                 {QStringLiteral("id")}, rows);
    for (const QVariant &row : rows) {
        const QString videoId = row.toMap().value(QStringLiteral("id")).toString();
        if (m_waitingForSpace.contains(videoId))
            continue;
        if (count-- <= 0)
            break;
        // Resume rewrites these flags on the paths that start, unpause or re-queue the video; a
        // path that returns early leaves the row paused and waiting.
        UpdateVideo(videoId, {{QStringLiteral("pause"), true}, {QStringLiteral("waiting"), true}}, false);
        Resume(videoId, true);
    }
}

void DownloadQueue::Resume(const QString &videoId, bool checkSlots)
{
    qDebug().noquote() << "video:" << videoId << " resume";
    // Still on its way to a task: it simply starts when its seed comes.
    if (m_pausedPreparing.remove(videoId)) {
        Announce(videoId, {{QStringLiteral("pause"), false}, {QStringLiteral("waiting"), false}});
        return;
    }
    // IsQueueFull is given this video, so its own task does not count against it.
    if (IsQueueFull(videoId) && checkSlots) {
        qDebug().noquote() << "video:" << videoId << " wait";
        Announce(videoId, {{QStringLiteral("pause"), false}, {QStringLiteral("waiting"), true}});
        return;
    }
    if (m_handles.contains(videoId)) {
        // A task held back by the disk guard is left to the guard.
        if (m_waitingForSpace.contains(videoId))
            return;
        m_peer->Resume(m_handles.value(videoId));
        Announce(videoId, {{QStringLiteral("pause"), false}, {QStringLiteral("waiting"), false}});
        return;
    }
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"),
                 {QStringLiteral("seed"), QStringLiteral("status"), QStringLiteral("title")}, rows,
                 {{QStringLiteral(":id"), videoId}});
    if (rows.size() != 1)
        return;
    const QVariantMap row = rows.first().toMap();
    const int status = row.value(QStringLiteral("status")).toInt();
    const QByteArray seed = row.value(QStringLiteral("seed")).toByteArray();
    // A video that already had a task (downloading or failed) and kept its seed gets its task
    // again directly; any other state goes back through AddDownload and fetches its record again.
    if ((status == VideoStatus::Downloading || status == VideoStatus::TaskFailed) && !seed.isEmpty())
        StartBtDownload(videoId, seed);
    else
        AddDownload(videoId, row.value(QStringLiteral("title")).toString());
}

void DownloadQueue::Pause(const QString &videoId)
{
    qDebug().noquote() << "video:" << videoId << " Pause";
    const QVariantMap paused{{QStringLiteral("pause"), true}, {QStringLiteral("waiting"), false}};
    // Both marks come first, so a seed arriving later, or the disk guard, does not start the video
    // again.
    StopWaitingForSpace(videoId);
    PauseWhilePreparing(videoId);
    if (m_handles.contains(videoId)) {
        m_peer->Pause(m_handles.value(videoId));
        Announce(videoId, paused);
        // Only a video with a task frees a slot here; a preparing one keeps its slot until its
        // seed arrives, and SeedFetched hands it on then.
        QueueResumeWaiting(1);
    } else {
        Announce(videoId, paused);
    }
}

void DownloadQueue::PauseWhilePreparing(const QString &videoId)
{
    // Only a video still preparing qualifies: an id-0 entry with no task handle.
    if (m_activeTasks.contains(videoId) && m_activeTasks.value(videoId) == 0 && !m_handles.contains(videoId))
        m_pausedPreparing.insert(videoId);
}

void DownloadQueue::DeleteTask(const QString &videoId, VideoRowBatch *batch, bool announce, const QString &path)
{
    QScopedPointer<VideoRowBatch> own;
    // The video's path is read before the transaction: reading opens the
    // database again, which would end a transaction already begun.
    QString filePath = path;
    // Without a handle the file is removed here, so its path is looked up; a caller passing its
    // own batch must also pass the path, or no file is removed.
    if (!batch && filePath.isEmpty() && !m_handles.contains(videoId))
        filePath = GetVideoPath(videoId);
    if (!batch) {
        own.reset(new VideoRowBatch);
        batch = own.data();
    }
    // A video being prepared or downloading unpaused holds one of the slots.
    const bool heldSlot = m_activeTasks.contains(videoId)
                          && (m_activeTasks.value(videoId) == 0 || !m_peer->IsPaused(m_activeTasks.value(videoId)));
    if (m_handles.contains(videoId)) {
        // The session removes the task's files and companion file itself.
        m_peer->Release(m_handles.value(videoId), PeerSession::ReleaseMode::RemoveData);
    } else if (!filePath.isEmpty()) {
        removeFile(filePath);
        ResumeDataFile::Remove(ResumeDataFile::PathFor(filePath));
    }
    // With a caller's batch the row goes when the caller commits; an own batch commits here.
    batch->DeleteRow(videoId);
    if (own)
        own->Commit();
    // Every map and set forgets the video, so neither the progress poll, the seeding countdown nor
    // a pending flush touches it again.
    m_handles.remove(videoId);
    m_lastProgress.remove(videoId);
    m_activeTasks.remove(videoId);
    m_pausedPreparing.remove(videoId);
    m_seedingCountdown.remove(videoId);
    m_pendingWaiting.remove(videoId);
    m_waitingForSpace.remove(videoId);
    if (announce)
        emit removeItem(videoId);
    // Its slot goes to a waiting video, as when a download fails or ends;
    // otherwise the waiting videos would wait for an unrelated slot to free.
    if (heldSlot)
        QueueResumeWaiting(1);
}

void DownloadQueue::MarkDamaged(const QString &videoId, qint64 goodBytes, qint64 totalBytes)
{
    qDebug().noquote() << "video:" << videoId << "damaged on disk," << goodBytes << "of" << totalBytes << "bytes whole";
    // Its seeding task would offer the damaged pieces to classmates.
    if (m_handles.contains(videoId) && !m_activeTasks.contains(videoId)) {
        m_peer->Release(m_handles.take(videoId), PeerSession::ReleaseMode::KeepData);
        m_seedingCountdown.remove(videoId);
        m_lastProgress.remove(videoId);
    }
    // Status Downloading with the kept seed lets Resume later add its task directly; waiting false
    // keeps it out of ResumeWaiting until the student resumes it.
    QVariantMap properties{{QStringLiteral("status"), VideoStatus::Downloading},
                           {QStringLiteral("pause"), true},
                           {QStringLiteral("waiting"), false},
                           {QStringLiteral("downsize"), goodBytes}};
    // A zero or negative total leaves the stored total as it is.
    if (totalBytes > 0)
        properties.insert(QStringLiteral("totalsize"), totalBytes);
    Announce(videoId, properties);
    // It leaves the finished lessons for the download list.
    emit resetItem();
}

QString DownloadQueue::GetVideoPath(const QString &videoId) const
{
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"), {QStringLiteral("videopath")}, rows,
                 {{QStringLiteral(":id"), videoId}});
    if (rows.isEmpty())
        return QString();
    const QString relative = rows.first().toMap().value(QStringLiteral("videopath")).toString();
    if (relative.isEmpty())
        return QString();
    // The stored path is relative and is joined with the cache root current at each lookup.
    return JoinPath(CacheRoot(), relative);
}

QString DownloadQueue::CacheRoot()
{
    // A per-user setting wins; an unset or empty one falls back to the process-wide value, which
    // may be empty too.
    const QVariant stored = UserValue(ValueNames::kCachePath);
    if (stored.isValid() && !stored.toString().isEmpty())
        return stored.toString();
    return AppValue(ValueNames::kCachePath).toString();
}

void DownloadQueue::StartLibrary()
{
    // Both timers start with the session, on the first task, and run from then on.
    m_progressTimer = startTimer(kProgressIntervalMs);
    m_seedingTimer = startTimer(kSeedingIntervalMs);
    m_peer->Start(kFirstPort, kLastPort);
    m_libraryStarted = true;
    if (AppValue(ValueNames::kSpeedLimit).toBool()) {
        // Stored limits are multiplied by 1024: a stored 200 becomes 204800 bytes per second.
        SetSpeedLimit(AppValue(ValueNames::kUploadSpeed).toInt() * 1024,
                      AppValue(ValueNames::kDownloadSpeed).toInt() * 1024);
    }
}

void DownloadQueue::StartBtDownload(const QString &videoId, const QByteArray &seed)
{
    qDebug().noquote() << "video:" << videoId << " StartBtDownload";
    // The streamed video bypasses the slots; for others nothing is excluded, so every preparing
    // video and unpaused task counts.
    if (videoId != m_streamedVideoId && IsQueueFull(QString())) {
        qDebug().noquote() << "video:" << videoId << " wait";
        Announce(videoId, {{QStringLiteral("pause"), false}, {QStringLiteral("waiting"), true}});
        return;
    }
    if (!m_libraryStarted)
        StartLibrary();

    // A finished video that still seeds holds the seed's task, and the
    // session refuses a second task of the same seed: the video, complete
    // on disk, would be marked failed. Its new task finds the file whole.
    if (m_handles.contains(videoId)) {
        qDebug().noquote() << "video:" << videoId << " releases its seeding task first";
        m_peer->Release(m_handles.take(videoId), PeerSession::ReleaseMode::KeepData);
        m_seedingCountdown.remove(videoId);
        m_lastProgress.remove(videoId);
    }

    const QString folder = VideoFolderPath(videoId);
    const QString root = CacheRoot();
    PeerTaskId handle = 0;
    QString firstFile;
    if (root.isEmpty()) {
        // Never a download relative to wherever the program was started.
        qDebug() << "video:" << videoId << "no video folder configured";
    } else {
        const QString saveFolder = JoinPath(root, folder);
        // When FitsOnDisk refuses, the video is neither failed nor given a task here.
        if (!FitsOnDisk(videoId, seed, saveFolder))
            return;
        MakePath(saveFolder);
        handle = m_peer->AddTask(seed, saveFolder, &firstFile);
    }
    // An empty cache root and a seed the session refuses both end here as a failed task.
    if (handle == 0) {
        m_activeTasks.remove(videoId);
        Fail(videoId, VideoStatus::TaskFailed);
        return;
    }
    // The handle goes into both maps: m_handles keeps it through seeding, m_activeTasks only until
    // completion.
    m_handles.insert(videoId, handle);
    m_activeTasks.insert(videoId, handle);
    QVariantMap properties{{QStringLiteral("status"), VideoStatus::Downloading},
                           {QStringLiteral("pause"), false},
                           {QStringLiteral("waiting"), false}};
    properties.insert(QStringLiteral("videopath"), joinRelative(folder, firstFile));
    UpdateVideo(videoId, properties, false);
    // Announced before the first poll: a video that is complete at once gets
    // its complete status from the poll, and the views must not see it downloading after that.
    emit updateItem(videoId, properties);
    RefreshProgress();
}

void DownloadQueue::RefreshProgress()
{
    QStringList finished;
    QList<QPair<QString, QVariantMap>> changed;
    {
        VideoRowBatch batch;
        for (auto it = m_activeTasks.constBegin(); it != m_activeTasks.constEnd(); ++it) {
            // A preparing video has no task to ask yet.
            if (it.value() == 0)
                continue;
            const QString &videoId = it.key();
            const PeerTaskProgress progress = m_peer->Progress(it.value());
            QVariantMap properties{{QStringLiteral("downsize"), progress.done},
                                   {QStringLiteral("totalsize"), progress.wanted}};
            const bool complete = progress.complete;
            if (complete) {
                qDebug().noquote() << videoId << " 数据下载完成";
                finished.append(videoId);
                properties.insert(QStringLiteral("status"), VideoStatus::Complete);
            }
            // Unchanged bytes and state skip the write, so an idle download costs no database work
            // each second.
            const Progress now{progress.done, progress.state};
            // A finished video is written even when its bytes did not move
            // since the last poll, or it would leave the poll without the complete status.
            if (!complete && m_lastProgress.value(videoId) == now)
                continue;
            qDebug().noquote() << videoId << " 向数据库刷新数据 " << progress.done << "/" << progress.wanted;
            batch.Save(videoId, properties);
            // After the save: the speed is for the views only.
            properties.insert(QStringLiteral("speed"), progress.downloadSpeed);
            changed.append({videoId, properties});
            m_lastProgress.insert(videoId, now);
        }
        batch.Commit();
    }
    for (const auto &entry : changed)
        emit updateItem(entry.first, entry.second);
    for (const QString &videoId : finished) {
        qDebug().noquote() << videoId << " 移除检查队列";
        // It leaves the slot count here but keeps its handle in m_handles and goes on seeding.
        m_activeTasks.remove(videoId);
        const QString path = GetVideoPath(videoId);
        if (!path.isEmpty())
            ResumeDataFile::Remove(ResumeDataFile::PathFor(path));
        // Example: the countdown of 10 drops one per minute tick and the task is released on the
        // eleventh tick, so seeding lasts between 10 and 11 minutes depending on when the next
        // tick falls.
        m_seedingCountdown.insert(videoId, kSeedingMinutes);
    }
    if (!finished.isEmpty())
        QueueResumeWaiting(finished.size());
    GuardDiskSpace();
}

void DownloadQueue::CountDownSeeding()
{
    QStringList released;
    for (auto it = m_seedingCountdown.begin(); it != m_seedingCountdown.end(); ++it) {
        // The task is released as its count reaches zero, with KeepData so the lesson stays on
        // disk.
        if (it.value() > 0) {
            --it.value();
            continue;
        }
        qDebug().noquote() << it.key() << " 上传完成！";
        m_peer->Release(m_handles.value(it.key()), PeerSession::ReleaseMode::KeepData);
        released.append(it.key());
    }
    // Removal waits for the loop to end: removing keys from the hash while iterating it would
    // invalidate the iterator.
    for (const QString &videoId : released) {
        qDebug().noquote() << videoId << " 移除句柄列表";
        m_handles.remove(videoId);
        qDebug().noquote() << videoId << " 移除上传超时列表";
        m_seedingCountdown.remove(videoId);
    }
}

void DownloadQueue::SetSpeedLimit(int uploadBytesPerSecond, int downloadBytesPerSecond)
{
    qDebug() << "SetSpeedLimit" << uploadBytesPerSecond << downloadBytesPerSecond;
    m_peer->SetUploadLimit(uploadBytesPerSecond);
    m_peer->SetDownloadLimit(downloadBytesPerSecond);
    // Local-network traffic gets the same two limits, turned on.
    m_peer->SetLocalNetworkLimit(true, uploadBytesPerSecond, downloadBytesPerSecond);
}
