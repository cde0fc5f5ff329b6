#pragma once

#include <QByteArray>
#include <QString>

// The pictures of the history on disk: one file per video under the cache
// folder, named after the MD5 of the video id. They survive restarts.
class HistoryPictureCache
{
public:
    // The largest picture kept, in bytes and in pixels a side: a tile shows
    // 190 x 128, and anything far larger only costs memory and time.
    static constexpr qint64 kMaxBytes = 4 * 1024 * 1024;
    static constexpr int kMaxSide = 4096;

    // Where the video's picture is kept, whether or not it is there yet.
    static QString PicturePath(const QString &videoId);
    // The kept picture's path, or empty text when there is none.
    static QString CachedPicturePath(const QString &videoId);
    // Keeps the downloaded bytes as the video's picture and returns its path.
    // Only bytes that load as an image are kept, and they replace the old
    // file through a temporary file and a rename, so a cut or failed
    // download never leaves half a picture behind. Bytes past kMaxBytes, or
    // a picture wider or taller than kMaxSide, are not kept either. Empty
    // text when nothing was kept.
    static QString Store(const QString &videoId, const QByteArray &bytes);
};
