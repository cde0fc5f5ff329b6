#pragma once

#include "download/LessonStream.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

// Plays a lesson that has not finished downloading: opens its stream
// (queueing or resuming the download), starts the movie once the file is
// known, and ends the video with the download's error when the download
// fails or is deleted under it.
class StreamedPlayback : public QObject
{
    Q_OBJECT
public:
    using Starter = std::function<void(const QString &videoId, const QString &path)>;
    using Failure = std::function<void(const QString &message)>;

    StreamedPlayback(Starter start, Failure fail, QObject *parent = nullptr);

    // False when the lesson is finished: it plays from its file as ever.
    bool Play(const QString &videoId);
    // Closes the stream (another lesson, a file, the page going away).
    void Stop();
    LessonStream *Stream() const { return m_stream; }

private:
    Starter m_start;
    Failure m_fail;
    QPointer<LessonStream> m_stream;
};
