#pragma once

#include <QByteArray>
#include <QString>

// The pictures of the history on disk: one file per video under the cache
// folder, named after the MD5 of the video id. They survive restarts.
class HistoryPictureCache
{
public:
    // Where the video's picture is kept, whether or not it is there yet.
    static QString PicturePath(const QString &videoId);
    // The kept picture's path, or empty text when there is none.
    static QString CachedPicturePath(const QString &videoId);
    // Keeps the downloaded bytes as the video's picture and returns its path.
    // Only bytes that load as an image are kept, and they replace the old
    // file through a temporary file and a rename, so a cut or failed
    // download never leaves half a picture behind. Empty text when nothing
    // was kept.
    static QString Store(const QString &videoId, const QByteArray &bytes);
};
