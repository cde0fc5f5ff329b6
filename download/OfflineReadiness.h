#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class DownloadQueue;
class ReadinessCheck;

// Whether the lessons on disk will play without a network: every finished
// lesson's file checked against its seed (one lesson at a time, in the
// background), the watch records still waiting for the server, and the space
// left in the video folder. A lesson found damaged or missing is handed back
// to the download queue as a paused download, so it is never played as if
// whole, and can be fetched again with one click.
class OfflineReadiness : public QObject
{
    Q_OBJECT

public:
    enum Problem {
        Damaged,        // pieces differ from the seed: fetch again
        Missing,        // the file is gone: fetch again
        RecordsWaiting, // watch records not yet on the server: connect
        SpaceLow,       // the video folder's disk is inside its reserve
    };
    Q_ENUM(Problem)

    struct Finding
    {
        Problem problem;
        QString videoId; // empty for the records and the space
        QString title;
        int count = 0;   // records waiting
    };

    explicit OfflineReadiness(DownloadQueue *queue, QObject *parent = nullptr);
    ~OfflineReadiness() override;

    // Starts a check of every finished lesson; a running one starts over.
    void Start();
    void Cancel();
    bool IsRunning() const { return m_running; }

    // The result of the last finished check.
    int LessonCount() const { return m_lessonCount; }
    int ReadyCount() const { return m_readyCount; }
    int WaitingRecords() const { return m_recordsWaiting; }
    qint64 FreeBytes() const { return m_freeBytes; }
    QList<Finding> Findings() const { return m_findings; }
    // One sentence: "全部 38 个课程可离线观看；2 条观看记录待上传".
    QString Summary() const;
    static QString SummaryText(int lessons, int ready, int recordsWaiting);

    // Queues a damaged or missing lesson again; only the pieces that are
    // not right are fetched.
    void Redownload(const QString &videoId);

signals:
    // `checked` of `total` lessons done, with the share of the one running.
    void progress(int checked, int total, double current);
    void finished();

private:
    void CheckNext();
    void LessonChecked(int verdict, qint64 goodBytes, qint64 totalBytes);
    QString SaveFolderOf(const QString &videoId, const QByteArray &seed) const;
    void Conclude();

    DownloadQueue *m_queue;
    ReadinessCheck *m_check;
    struct Lesson
    {
        QString videoId;
        QString title;
    };
    QList<Lesson> m_lessons;
    int m_next = 0;
    bool m_running = false;
    int m_lessonCount = 0;
    int m_readyCount = 0;
    int m_recordsWaiting = 0;
    qint64 m_freeBytes = -1;
    QList<Finding> m_findings;
    QList<Finding> m_found;
    int m_ready = 0;
};
