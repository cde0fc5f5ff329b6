#pragma once

#include "download/peer/PeerSession.h"
#include "store/VideoStatus.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

class LessonSeedFetch;
class QNetworkReply;
class VideoRowBatch;

// Turns a request to download a lesson video into a file under the video
// folder: fetches the video's record and its seed file from the school's
// server, hands the seed to the peer session, keeps the video's VideoList row
// up to date and tells the views what changed. At most three videos are
// prepared or downloading at once; the others wait for a free slot. Finished
// videos seed for ten minutes before their task is released.
class DownloadQueue : public QObject
{
    Q_OBJECT

public:
    // The process-wide queue, created (with its start-up recovery) on first
    // use and destroyed when the application object goes.
    static DownloadQueue *Instance();

    // Runs the start-up recovery: every video paused, then those that were
    // queued, fetching or downloading marked waiting and the first three
    // resumed.
    explicit DownloadQueue(QObject *parent = nullptr);
    // Stops the peer session (it writes the resume data of unfinished videos).
    ~DownloadQueue() override;

    // True when three videos occupy the engine besides `excludedVideoId`:
    // those being prepared and those downloading unpaused.
    bool IsQueueFull(const QString &excludedVideoId);

    // The video's file, or empty when it has no row or no stored path.
    QString GetVideoPath(const QString &videoId) const;

    // Whether the video has a live peer task (downloading, paused or seeding).
    bool HasLibraryTask(const QString &videoId) const { return m_handles.contains(videoId); }

    // The video folder the queue downloads into.
    static QString VideoRoot() { return CacheRoot(); }
    // Watching while downloading: the session, the video's live task (0 when
    // none), and the one video being watched, which never waits for a slot.
    PeerSession *Session() const { return m_peer; }
    PeerTaskId TaskOf(const QString &videoId) const { return m_handles.value(videoId); }
    void SetStreamedVideo(const QString &videoId) { m_streamedVideoId = videoId; }

public slots:
    void AddDownload(const QString &videoId, const QString &title);
    void Pause(const QString &videoId);
    void PauseList(const QStringList &videoIds);
    void Resume(const QString &videoId, bool checkSlots = true);
    void ResumeList(const QStringList &videoIds);
    // With a live task its data goes with it; without one the queue deletes
    // the file at `path` (default: GetVideoPath) and its ".dlbt" companion.
    // `batch` is the transaction of DeleteList, null for a single delete.
    void DeleteTask(const QString &videoId, VideoRowBatch *batch = nullptr, bool announce = true,
                    const QString &path = QString());
    void DeleteList(const QStringList &videoIds);
    // A finished video whose file no longer matches its seed (or is gone)
    // becomes a paused download with the bytes that are still right, so it
    // is never played or shared as whole; resuming it fetches the rest.
    void MarkDamaged(const QString &videoId, qint64 goodBytes, qint64 totalBytes);

    // Creates the peer task from the seed bytes (starting the session on
    // first use) unless all slots are busy.
    void StartBtDownload(const QString &videoId, const QByteArray &seed);
    // One progress poll of every downloading video (also run every second).
    void RefreshProgress();
    // One tick of the seeding countdown (also run every minute).
    void CountDownSeeding();
    // Limits in bytes per second; start-up makes this the settings' speed-limit
    // sink for the process-wide queue.
    void SetSpeedLimit(int uploadBytesPerSecond, int downloadBytesPerSecond);

    // The end of a record or seed request (the fetch handles its own).
    void ReplyFinished(QNetworkReply *reply);
    void ResumeWaiting(int count);

signals:
    // Downloads wait or paused for want of disk space (true) or all that
    // waited went on (false).
    void diskSpaceShort(bool isShort);
    void resetItem();
    void removeItem(const QString &videoId);
    void updateItem(const QString &videoId, const QVariant &property);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Downloads that run at once.
    static constexpr int kSlots = 3;
    struct Progress
    {
        qint64 done = 0;
        int state = 0;
        bool operator==(const Progress &other) const { return done == other.done && state == other.state; }
    };

    void RecoverAfterStart();
    void StartLibrary();
    int BusySlots(const QString &excludedVideoId, bool stopAtFull);
    void RecordFetched(const QString &videoId, const QVariantMap &properties, const QString &seedUrl);
    void SeedFetched(const QString &videoId, const QByteArray &seed);
    // Records a failure state, frees the video's slot and starts a waiting video.
    void Fail(const QString &videoId, VideoStatus::Value status);
    void FlushPendingWaiting();
    void Announce(const QString &videoId, const QVariantMap &properties);
    void QueueResumeWaiting(int count);
    static QString CacheRoot();
    // The disk guard: a lesson that would not fit waits, running ones that
    // no longer fit pause, and both go on once the space is back.
    bool FitsOnDisk(const QString &videoId, const QByteArray &seed, const QString &saveFolder);
    void WaitForSpace(const QString &videoId, qint64 need);
    void GuardDiskSpace();
    void StopWaitingForSpace(const QString &videoId);
    // A pause that comes while the video's record and seed are fetched.
    void PauseWhilePreparing(const QString &videoId);
    // The same values on many rows, in one transaction.
    void SaveAlike(const QStringList &videoIds, const QVariantMap &properties);
    void SetDiskShortage(bool isShort);

    QMap<QString, QVariantMap> m_pendingWaiting;
    LessonSeedFetch *m_fetch = nullptr;
    QMap<QString, PeerTaskId> m_handles;
    QMap<QString, Progress> m_lastProgress;
    QMap<QString, PeerTaskId> m_activeTasks;
    // Paused while their record and seed were on the way: they get no task
    // when the seed comes.
    QSet<QString> m_pausedPreparing;
    QMap<QString, int> m_seedingCountdown;
    // Videos kept from starting or paused by the disk guard, with the bytes
    // they still need.
    QMap<QString, qint64> m_waitingForSpace;
    bool m_diskShort = false;
    int m_progressTimer = -1;
    int m_seedingTimer = -1;
    int m_flushTimer = -1;
    bool m_libraryStarted = false;
    PeerSession *m_peer = nullptr;
    QString m_streamedVideoId;
};
