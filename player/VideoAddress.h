#pragma once

#include <QString>
#include <QtGlobal>

// The pseudo-address by which the movie asks for a local video:
// "http://VIDEOPATH/" and the path's bytes as they are on disk in lower-case
// hexadecimal, optionally followed by "?start=<byte offset>" for a seek. Hex
// keeps any file name (spaces, "&", "?", non-ASCII) intact through the
// movie's variables and back.
class VideoAddress
{
public:
    static const QString &Prefix();

    static QString ForPath(const QString &path);

    // True when the address is a video address; then `path` and `start` (0
    // when absent or not a number) are filled. An address whose path part is
    // not whole hex pairs, or names a NUL byte, is refused rather than cut.
    static bool Parse(const QString &address, QString *path, quint64 *start);
};
