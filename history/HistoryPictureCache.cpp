#include "history/HistoryPictureCache.h"

#include "core/AppPaths.h"
#include "core/Md5Hex.h"

#include <QDebug>
#include <QImage>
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
    if (QImage::fromData(bytes).isNull()) {
        qDebug() << "HistoryPictureCache: the picture of" << videoId << "is not an image (" << bytes.size()
                 << "bytes); not kept";
        return QString();
    }
    const QString path = PicturePath(videoId);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "HistoryPictureCache: cannot write" << path << file.errorString();
        return QString();
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        qDebug() << "HistoryPictureCache: writing" << path << "failed:" << file.errorString();
        return QString();
    }
    return path;
}
