/*
 * Plays a lesson that is still downloading, through LessonStreams, and keeps the host's buffering
 * text and downloaded-parts strip current. Play opens the stream, wires its ready, progressed and
 * failed signals to the page's callbacks, starts a refresh timer, and starts playback at once if
 * the file is already attached. Refresh runs on that timer and after each start, choosing between
 * no text, a preparing text, a percentage with a rate, or the stalled text. m_frameShown and
 * m_sinceProgress hold what Refresh decides on: whether a picture has appeared, and how long ago
 * data last arrived.
 */
#include "player/StreamedPlayback.h"

#include "download/LessonStreams.h"
#include "player/movie/MovieHost.h"

#include <QDebug>
#include <QTimerEvent>

StreamedPlayback::StreamedPlayback(MovieHost *host, Starter start, Failure fail, StateReader state, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_start(std::move(start))
    , m_fail(std::move(fail))
    , m_state(std::move(state))
{
    // A shown frame tells Refresh that the picture is no longer waiting to appear.
    connect(m_host, &MovieHost::videoFrameShown, this, [this] { m_frameShown = true; });
}

bool StreamedPlayback::Play(const QString &videoId)
{
    LessonStream *stream = LessonStreams::Instance()->Open(videoId);
    // m_stream is replaced before the null check, so a finished lesson leaves no stream for
    // Refresh.
    m_stream = stream;
    m_frameShown = false;
    if (!stream) {
        // A finished lesson: whatever streamed before it stops.
        Stop();
        return false;
    }
    // The file may attach after Play has returned; in that case playback starts here, and the
    // frame flag is reset for it.
    connect(stream, &LessonStream::ready, this, [this, videoId](const QString &path) {
        m_frameShown = false;
        m_start(videoId, path);
        Refresh();
    });
    m_sinceProgress.start();
    m_stalled = false;
    connect(stream, &LessonStream::progressed, this, [this] { m_sinceProgress.restart(); });
    connect(stream, &LessonStream::failed, this, [this](const QString &message) {
        m_host->ShowBuffering(QString());
        m_fail(message);
    });
    // A single refresh timer serves every stream and runs until Stop.
    if (m_timer == -1)
        m_timer = startTimer(kRefreshMs);
    // A stream that has already failed still returns true, so the page does not go looking for a
    // downloaded file.
    if (stream->HasFailed()) {
        m_fail(stream->Reader()->Error());
    } else if (stream->IsAttached()) {
        m_start(videoId, stream->FilePath());
    } else {
        qDebug() << "StreamedPlayback:" << videoId << "waits for its download to start";
        // Until the download starts, the strip is empty.
        m_host->SetDownloadedParts({});
    }
    Refresh();
    return true;
}

void StreamedPlayback::Stop()
{
    // A stream registry is closed only if one exists.
    if (LessonStreams *streams = LessonStreams::Existing())
        streams->Close();
    m_stream.clear();
    if (m_timer != -1) {
        killTimer(m_timer);
        m_timer = -1;
    }
    m_host->ShowBuffering(QString());
    m_host->SetDownloadedParts({});
}

QString StreamedPlayback::BufferingText(double windowPresence, quint32 bytesPerSecond)
{
    // For example, 1500000 bytes per second shows "1.5 MB/s", and 250000 shows "250 KB/s"; values
    // under a million are whole kilobytes, so 999999 gives 999.
    const QString rate = bytesPerSecond >= 1000 * 1000
                             ? QStringLiteral("%1 MB/s").arg(bytesPerSecond / 1e6, 0, 'f', 1)
                             : QStringLiteral("%1 KB/s").arg(bytesPerSecond / 1000);
    // A presence of 0.456 shows 45%, and the percentage is bounded to 0–100.
    return QStringLiteral("正在缓冲 %1%  %2").arg(qBound(0, int(windowPresence * 100), 100)).arg(rate);
}

void StreamedPlayback::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_timer)
        Refresh();
    else
        QObject::timerEvent(event);
}

void StreamedPlayback::Refresh()
{
    if (!m_stream || m_stream->HasFailed()) {
        m_host->ShowBuffering(QString());
        return;
    }
    if (!m_stream->IsAttached()) {
        m_host->ShowBuffering(QStringLiteral("正在准备视频…"));
        return;
    }
    const bool complete = m_stream->IsComplete();
    // A finished lesson's strip would be one full bar: none is shown.
    m_host->SetDownloadedParts(complete ? QVector<QPair<double, double>>() : m_stream->PresentParts());
    // Playback counts as waiting until a first frame appears, and again whenever the player
    // reports BUFFERING.
    const bool waiting = !m_frameShown || m_state() == QLatin1String("BUFFERING");
    if (complete || !waiting) {
        m_host->ShowBuffering(QString());
        m_sinceProgress.restart();
        m_stalled = false;
        return;
    }
    // A paused download waits for the student, not for the school.
    if (m_stream->IsDownloadPaused())
        m_sinceProgress.restart();
    // Playback counts as stalled only when there has been no progress for kStallMs and the rate is
    // also 0.
    const bool stalled = m_sinceProgress.elapsed() >= kStallMs && m_stream->DownloadRate() == 0;
    // The log line is written only when the stalled state changes, not on every refresh.
    if (stalled != m_stalled) {
        m_stalled = stalled;
        if (stalled)
            qDebug() << "StreamedPlayback:" << m_stream->VideoId() << "nothing arrived for" << m_sinceProgress.elapsed()
                     << "ms; the school seems unreachable, the video waits where it is";
        else
            qDebug() << "StreamedPlayback:" << m_stream->VideoId() << "pieces arrive again";
    }
    m_host->ShowBuffering(stalled ? StalledText()
                                  : BufferingText(m_stream->WindowPresence(), m_stream->DownloadRate()));
}
