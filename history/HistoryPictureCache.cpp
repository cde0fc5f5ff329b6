/*
 * Keeps each video's picture in a cache file named after the MD5 hex of its id. CachedPicturePath
 * returns that path only when the file exists. Store checks the byte count, the image header and a
 * small trial decode before writing, and it writes through QSaveFile, so an earlier file stays
 * until the commit succeeds.
 */
#include "history/HistoryPictureCache.h"

#include "core/AppPaths.h"
#include "core/Md5Hex.h"

#include <QDebug>
#include <QBuffer>
#include <QImageReader>
#include <QSaveFile>

QString HistoryPictureCache::PicturePath(const QString &videoId)
{
    return CacheFilePath(Md5Hex(videoId) + QStringLiteral(".jpg"));
}

QString HistoryPictureCache::CachedPicturePath(const QString &videoId)
{
    const QString path = PicturePath(videoId);
    return FileExists(path) ? path : QString();
}

QString HistoryPictureCache::Store(const QString &videoId, const QByteArray &bytes)
{
    // HistoryPage reads kMaxBytes + 1 bytes from the reply, so a body over the limit arrives here
    // one byte too long and is rejected.
    if (bytes.size() > kMaxBytes) {
        qDebug() << "HistoryPictureCache: the picture of" << videoId << "has more than" << kMaxBytes
                 << "bytes; not kept";
        return QString();
    }
    // The header first: a picture too large to draw is never decoded, and
    // the rest is decoded small, which is enough to know it is a picture.
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) {
        qDebug() << "HistoryPictureCache: the picture of" << videoId << "is not an image of a usable size ("
                 << bytes.size() << "bytes," << size << "); not kept";
        return QString();
    }
    // A 1920 x 1080 header is decoded at 64 x 36. The expandedTo keeps each side at least one
    // pixel for very thin pictures.
    reader.setScaledSize(size.scaled(QSize(64, 64), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    if (reader.read().isNull()) {
        qDebug() << "HistoryPictureCache: the picture of" << videoId << "does not load (" << bytes.size()
                 << "bytes):" << reader.errorString() << "; not kept";
        return QString();
    }
    const QString path = PicturePath(videoId);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "HistoryPictureCache: cannot write" << path << file.errorString();
        return QString();
    }
    // A short write or a failed commit discards the temporary file, leaving any earlier picture at
    // the path untouched.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qDebug() << "HistoryPictureCache: writing" << path << "failed:" << file.errorString();
        return QString();
    }
    return path;
}
