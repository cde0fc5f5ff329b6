#include "player/MediaResourceHandler.h"

#include "player/PlayableFile.h"
#include "core/AppPaths.h"
#include "download/LessonStreams.h"
#include "player/LessonStreamWorker.h"
#include "player/ResourceStreamWorker.h"
#include "player/VideoAddress.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

MovieHost::ResourceResult MediaResourceHandler::LoadResource(const QString &address, const MovieStreamPtr &stream)
{
    qDebug() << "ext res: " << address;
    if (address.compare(QLatin1String("http://skin.swf"), Qt::CaseInsensitive) == 0) {
        QFile skin(QString(MovieHost::SkinResource));
        if (!skin.open(QIODevice::ReadOnly)) {
            qDebug() << "MediaResourceHandler: the skin does not open" << skin.fileName();
            return MovieHost::ResourceResult::Failed;
        }
        const QByteArray bytes = skin.readAll();
        stream->SetTotalLength(bytes.size());
        stream->Write(bytes.constData(), bytes.size());
        stream->FinishWriting();
        return MovieHost::ResourceResult::Done;
    }
    QString path;
    quint64 start = 0;
    if (!VideoAddress::Parse(address, &path, &start)) {
        qDebug() << "MediaResourceHandler: refused" << address;
        return MovieHost::ResourceResult::Failed;
    }
    // A lesson still downloading: its bytes come as its pieces are verified.
    if (std::shared_ptr<LessonStreamReader> reader = LessonStreams::ReaderFor(path)) {
        stream->SetTotalLength(reader->Size());
        LessonStreamWorker::Start(std::move(reader), start, stream);
        return MovieHost::ResourceResult::Asynchronous;
    }
    // Refused here, on the page's thread, before any worker exists: the movie
    // shows its damaged-file message at once.
    QString why;
    if (!PlayableFile::Check(path, &why)) {
        qDebug() << "MediaResourceHandler: not a playable file:" << path << why;
        return MovieHost::ResourceResult::Failed;
    }
    // The size is known before the first byte: the movie may ask for it as
    // soon as this returns, before the worker has run at all.
    stream->SetTotalLength(QFileInfo(path).size());
    ResourceSink sink;
    sink.write = [stream](const char *data, qint64 size) { return stream->Write(data, size); };
    sink.finish = [stream]() { stream->FinishWriting(); };
    ResourceStreamWorker::Start(path, start, std::move(sink));
    return MovieHost::ResourceResult::Asynchronous;
}
