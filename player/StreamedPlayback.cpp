#include "player/StreamedPlayback.h"

#include "download/LessonStreams.h"

#include <QDebug>

StreamedPlayback::StreamedPlayback(Starter start, Failure fail, QObject *parent)
    : QObject(parent)
    , m_start(std::move(start))
    , m_fail(std::move(fail))
{
}

bool StreamedPlayback::Play(const QString &videoId)
{
    LessonStream *stream = LessonStreams::Instance()->Open(videoId);
    m_stream = stream;
    if (!stream) {
        // A finished lesson: whatever streamed before it stops.
        LessonStreams::Instance()->Close();
        return false;
    }
    connect(stream, &LessonStream::ready, this, [this, videoId](const QString &path) { m_start(videoId, path); });
    connect(stream, &LessonStream::failed, this, [this](const QString &message) { m_fail(message); });
    if (stream->HasFailed())
        m_fail(stream->Reader()->Error());
    else if (stream->IsAttached())
        m_start(videoId, stream->FilePath());
    else
        qDebug() << "StreamedPlayback:" << videoId << "waits for its download to start";
    return true;
}

void StreamedPlayback::Stop()
{
    if (m_stream)
        LessonStreams::Instance()->Close();
    m_stream.clear();
}
