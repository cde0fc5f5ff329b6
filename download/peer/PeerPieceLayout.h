#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

// Where a task's first file lies among its pieces, and each piece's SHA-1
// (empty when the seed has none), so that a reader outside the peer layer can
// map a byte of the file to the piece that must be verified before it is read.
struct PeerPieceLayout
{
    QString filePath;     // absolute
    qint64 fileOffset = 0; // of the file's first byte among all the task's bytes
    qint64 fileSize = 0;
    qint64 totalSize = 0; // of all the task's files
    int pieceLength = 0;
    int pieceCount = 0;
    QVector<QByteArray> pieceHashes;

    bool IsValid() const { return pieceLength > 0 && pieceCount > 0 && fileSize > 0; }
    // The piece holding the file's byte at `offset`.
    int PieceAt(qint64 offset) const { return int((fileOffset + offset) / pieceLength); }
    // The piece's bytes as offsets into the file, clipped to the file.
    qint64 PieceStartInFile(int piece) const { return qMax<qint64>(0, qint64(piece) * pieceLength - fileOffset); }
    qint64 PieceEndInFile(int piece) const
    {
        return qMin<qint64>(fileSize, qint64(piece + 1) * pieceLength - fileOffset);
    }
};
