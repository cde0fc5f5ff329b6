/*
 * Serves reads of a lesson file that is still downloading, to any thread. Read maps an offset to
 * its piece and queues one Want to the owning stream per new piece. It then waits on the condition
 * variable until the GUI side marks that piece verified, fails the reader, or the caller's cancel
 * test turns true. All shared state (layout, verified bits, owner, failure) sits behind one mutex,
 * and SetLayout must come first or Read answers Failed. A verified piece is read from disk outside
 * the lock and checked against its SHA-1, retried while the write settles.
 */
#include "download/LessonStreamReader.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QMetaObject>

#include <chrono>
#include <thread>

namespace {
// A piece the session calls verified may still be on its way to the file
// (its disk threads write and hash in parallel): read again for this long
// before calling the file damaged.
constexpr int kSettleAttempts = 60;
// Together with kSettleAttempts this gives a piece 60 × 50 ms, about three seconds, to match on
// disk before the reader fails.
constexpr int kSettleMs = 50;
} // namespace

void LessonStreamReader::SetLayout(const PeerPieceLayout &layout, const QBitArray &verified)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_layout = layout;
    m_verified = verified;
    // Resizing to the piece count keeps testBit and setBit in range whatever length the caller's
    // array had; any added bits read as not verified.
    m_verified.resize(layout.pieceCount);
    // Wakes every waiting Read so it tests its piece against the new bits.
    m_changed.notify_all();
}

void LessonStreamReader::MarkVerified(int piece)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Out-of-range pieces are ignored, which also covers calls made before SetLayout while the
    // array is still empty.
    if (piece < 0 || piece >= m_verified.size())
        return;
    m_verified.setBit(piece);
    m_changed.notify_all();
}

void LessonStreamReader::SetOwner(QObject *owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_owner = owner;
    // Reset so the new owner hears the next wanted piece even when it is the one last asked for.
    m_lastWantedPiece = -1;
}

void LessonStreamReader::Fail(const QString &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only the first message is kept; later calls leave the error as it was.
    if (m_failed)
        return;
    m_failed = true;
    m_error = message;
    m_changed.notify_all();
}

qint64 LessonStreamReader::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_layout.fileSize;
}

QString LessonStreamReader::FilePath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_layout.filePath;
}

QString LessonStreamReader::Error() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_error;
}

bool LessonStreamReader::HasFailed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

QBitArray LessonStreamReader::Verified() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_verified;
}

void LessonStreamReader::WantLocked(qint64 offset, int piece)
{
    // Runs with the mutex held. Many reads within one piece send a single queued Want rather than
    // one per call, and nothing is sent while there is no owner.
    if (piece == m_lastWantedPiece || !m_owner)
        return;
    m_lastWantedPiece = piece;
    QMetaObject::invokeMethod(m_owner, "Want", Qt::QueuedConnection, Q_ARG(qint64, offset));
}

LessonStreamReader::Result LessonStreamReader::Read(qint64 offset, qint64 maxBytes, QByteArray *bytes,
                                                    const std::function<bool()> &cancelled)
{
    bytes->clear();
    int piece = -1;
    qint64 pieceStart = 0;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_failed)
            return Result::Failed;
        if (!m_layout.IsValid() || offset < 0)
            return Result::Failed;
        // An offset at or past the file's size is the end of the file, not an error.
        if (offset >= m_layout.fileSize)
            return Result::End;
        piece = m_layout.PieceAt(offset);
        pieceStart = m_layout.PieceStartInFile(piece);
        WantLocked(offset, piece);
        // The cancel callback cannot notify the condition variable, so the wait is cut into
        // kCancelSliceMs (50 ms) slices to poll it, besides the wake-ups from MarkVerified,
        // SetLayout and Fail.
        while (!m_verified.testBit(piece)) {
            if (m_failed)
                return Result::Failed;
            if (cancelled && cancelled())
                return Result::Cancelled;
            m_changed.wait_for(lock, std::chrono::milliseconds(kCancelSliceMs));
        }
    }
    // The disk read runs outside the lock so the GUI-side calls are not held up by file I/O.
    QByteArray whole;
    // attempt counts failed reads: the read at attempt 60 is the 61st, and when it fails too the
    // whole stream is failed with the download error text.
    for (int attempt = 0; !ReadPiece(piece, &whole); ++attempt) {
        if (attempt >= kSettleAttempts) {
            qDebug() << "LessonStreamReader: piece" << piece << "of" << FilePath() << "does not match its hash on disk";
            Fail(QStringLiteral("下载过程出错"));
            return Result::Failed;
        }
        if (HasFailed())
            return Result::Failed;
        if (cancelled && cancelled())
            return Result::Cancelled;
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
    }
    // from is the offset within the piece. With a 1,048,576-byte piece starting at 1,048,576 and
    // offset 1,050,000, from is 1,424 and at most 1,047,152 bytes come back.
    const qint64 from = offset - pieceStart;
    *bytes = whole.mid(int(from), int(qMin<qint64>(maxBytes, whole.size() - from)));
    // An empty slice answers Failed so a caller never loops on zero-length Data.
    return bytes->isEmpty() ? Result::Failed : Result::Data;
}

bool LessonStreamReader::ReadPiece(int piece, QByteArray *bytes) const
{
    PeerPieceLayout layout;
    {
        // Only this piece's hash is taken along with the scalar fields, so the file work below
        // runs without the lock.
        std::lock_guard<std::mutex> lock(m_mutex);
        layout.filePath = m_layout.filePath;
        layout.fileOffset = m_layout.fileOffset;
        layout.fileSize = m_layout.fileSize;
        layout.totalSize = m_layout.totalSize;
        layout.pieceLength = m_layout.pieceLength;
        layout.pieceCount = m_layout.pieceCount;
        if (piece < m_layout.pieceHashes.size())
            layout.pieceHashes.append(m_layout.pieceHashes.at(piece));
    }
    const qint64 start = layout.PieceStartInFile(piece);
    const qint64 end = layout.PieceEndInFile(piece);
    QFile file(layout.filePath);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(start)) {
        qDebug() << "LessonStreamReader: cannot read" << layout.filePath << file.errorString();
        return false;
    }
    *bytes = file.read(end - start);
    // A short read means the piece is not fully on disk yet; false lets Read try again.
    if (bytes->size() != end - start)
        return false;
    // A piece that also holds bytes of other files cannot be checked from
    // this file alone; the session's own check stands for it.
    const bool wholePieceInFile = qint64(piece) * layout.pieceLength >= layout.fileOffset
                                  && end - start == qMin<qint64>(layout.pieceLength,
                                                                 layout.totalSize - qint64(piece) * layout.pieceLength);
    if (layout.pieceHashes.isEmpty() || !wholePieceInFile)
        return true;
    return QCryptographicHash::hash(*bytes, QCryptographicHash::Sha1) == layout.pieceHashes.first();
}
