#pragma once

#include <QByteArray>
#include <QtGlobal>

// Where an MP4 keeps its index, told from the file's first bytes: a file
// that was not made for streaming has its media data first and the index
// ("moov") after it, at the end, and a player needs that index before the
// first frame.
class Mp4IndexProbe
{
public:
    // The offset where the boxes after the media data begin, when the media
    // data comes before the index; -1 when the index comes first, the head is
    // not an MP4, or it is too short to tell.
    static qint64 IndexAfterMedia(const QByteArray &head, qint64 fileSize);

    // The top-level box whose header starts `header` (at least its first 8
    // bytes, 16 for a 64-bit size), at `offset` of a file of `fileSize`
    // bytes: its size (a box "to the end" reaches the end of the file), or
    // -1 when the bytes are not a box that fits the file. `type` gets its type.
    static qint64 BoxSize(const QByteArray &header, qint64 offset, qint64 fileSize, QByteArray *type);
    // Bytes of a box's header a reader needs to tell its size.
    static constexpr int kLongestHeader = 16;
};
