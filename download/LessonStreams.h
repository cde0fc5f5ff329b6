#pragma once

#include "download/LessonStream.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class DownloadQueue;

// The lesson the student watches while it downloads: at most one at a time.
// Opening a lesson queues it when it is not yet (as a download from the
// catalogue would) or resumes it, lets it take a slot even when three are
// busy, and attaches its stream once the peer task exists; the download's
// failure or deletion ends the stream with the download's error.
class LessonStreams : public QObject
{
    Q_OBJECT
public:
    // The texts the player shows when the download behind the picture ends.
    static QString RecordFailedText() { return QStringLiteral("获取信息失败"); }
    static QString SeedFailedText() { return QStringLiteral("获取种子失败"); }
    static QString DownloadFailedText() { return QStringLiteral("下载过程出错"); }
    static QString DeletedText() { return QStringLiteral("下载任务已删除"); }

    // Over the process-wide queue, created on first use, gone with it.
    static LessonStreams *Instance();
    // The instance when one was made; never makes one.
    static LessonStreams *Existing();
    // The reader of the lesson file at `path` while it is being streamed;
    // null otherwise (also when no stream was ever opened in this process).
    static std::shared_ptr<LessonStreamReader> ReaderFor(const QString &path);

    explicit LessonStreams(DownloadQueue *queue, QObject *parent = nullptr);
    ~LessonStreams() override;

    // The stream of an unfinished lesson (the previous one closes). Null when
    // the lesson is finished: it plays from its file.
    LessonStream *Open(const QString &videoId);
    // Closes the current stream: its deadlines go, waiting reads end.
    void Close();
    LessonStream *Current() const { return m_current; }

private:
    void ItemUpdated(const QString &videoId, const QVariant &property);
    void ItemRemoved(const QString &videoId);
    void AttachWhenReady();

    DownloadQueue *m_queue = nullptr;
    QPointer<LessonStream> m_current;
};
