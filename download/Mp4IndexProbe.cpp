/*
 * Reads MP4 top-level box headers from raw bytes. Each box opens with a 32-bit big-endian size and
 * a four-byte type; size 1 means a 64-bit size follows the type, and 0 means the box runs to the
 * file's end. IndexAfterMedia walks the boxes in a file's head to find where the media data ends,
 * when it comes before the index. BoxSize checks one header at a given offset.
 */
#include "download/Mp4IndexProbe.h"

#include <QtEndian>

qint64 Mp4IndexProbe::IndexAfterMedia(const QByteArray &head, qint64 fileSize)
{
    const auto *bytes = reinterpret_cast<const uchar *>(head.constData());
    qint64 offset = 0;
    bool first = true;
    // The walk goes on only while a whole 8-byte header is in the head; running out means too
    // short to tell, so -1.
    while (offset + 8 <= head.size()) {
        quint64 size = qFromBigEndian<quint32>(bytes + offset);
        const QByteArray type = head.mid(int(offset) + 4, 4);
        // Every MP4 opens with its file-type box; anything else is not one.
        if (first && type != "ftyp")
            return -1;
        first = false;
        qint64 header = 8;
        if (size == 1) {
            if (offset + 16 > head.size())
                return -1;
            size = qFromBigEndian<quint64>(bytes + offset + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(fileSize - offset); // runs to the end of the file
        }
        // A size smaller than its own header would stall or rewind the walk, and one past the
        // file's end cannot be a box: both give -1.
        if (size < quint64(header) || size > quint64(fileSize - offset))
            return -1;
        // An index met before the media data means the file already plays in order, with nothing
        // to fetch early.
        if (type == "moov")
            return -1;
        if (type == "mdat") {
            const qint64 after = offset + qint64(size);
            // An mdat at offset 32 of size 1,000 in a 5,000-byte file gives 1,032; an mdat
            // reaching the file's end leaves nothing after it, so -1.
            return after < fileSize ? after : -1;
        }
        offset += qint64(size);
    }
    return -1;
}

qint64 Mp4IndexProbe::BoxSize(const QByteArray &header, qint64 offset, qint64 fileSize, QByteArray *type)
{
    if (header.size() < 8 || offset < 0 || offset + 8 > fileSize)
        return -1;
    const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
    quint64 size = qFromBigEndian<quint32>(bytes);
    *type = header.mid(4, 4);
    if (size == 1) {
        if (header.size() < 16)
            return -1;
        size = qFromBigEndian<quint64>(bytes + 8);
        if (size < 16)
            return -1;
    } else if (size == 0) {
        size = quint64(fileSize - offset);
    } else if (size < 8) {
        return -1;
    }
    if (size > quint64(fileSize - offset))
        return -1;
    return qint64(size);
}
