#pragma once

#include "download/LessonStream.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class MovieHost;

// Plays a lesson that has not finished downloading: opens its stream
// (queueing or resuming the download), starts the movie once the file is
// known, shows the buffering state and the downloaded parts on the progress
// line while it plays, and ends the video with the download's error when the
// download fails or is deleted under it.
class StreamedPlayback : public QObject
{
    Q_OBJECT
public:
    using Starter = std::function<void(const QString &videoId, const QString &path)>;
    using Failure = std::function<void(const QString &message)>;
    // The movie's state as the page reads it ("PLAYING", "BUFFERING", ...).
    using StateReader = std::function<QString()>;

    static constexpr int kRefreshMs = 500;
    // How long the movie waits with nothing arriving before the student is
    // told that the school cannot be reached.
    static constexpr int kStallMs = 20000;

    StreamedPlayback(MovieHost *host, Starter start, Failure fail, StateReader state, QObject *parent = nullptr);

    // False when the lesson is finished: it plays from its file as ever.
    bool Play(const QString &videoId);
    // Closes the stream (another lesson, a file, the page going away).
    void Stop();
    LessonStream *Stream() const { return m_stream; }

    // "正在缓冲 45%  1.2 MB/s": the share of the window ahead on disk and the rate.
    static QString BufferingText(double windowPresence, quint32 bytesPerSecond);
    // Shown instead when nothing arrived for kStallMs: the video stays where
    // it is and goes on once the pieces come again.
    static QString StalledText() { return QStringLiteral("无法连接学校服务器，视频停在当前位置；网络恢复后将继续播放"); }

private:
    void timerEvent(QTimerEvent *event) override;
    void Refresh();

    MovieHost *m_host;
    Starter m_start;
    Failure m_fail;
    StateReader m_state;
    QPointer<LessonStream> m_stream;
    int m_timer = -1;
    bool m_frameShown = false;
    // Since the last piece arrived (or the wait began).
    QElapsedTimer m_sinceProgress;
    bool m_stalled = false;
};
