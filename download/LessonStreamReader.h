#pragma once

#include "download/peer/PeerPieceLayout.h"

#include <QBitArray>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>

// The file of a lesson that is still downloading, as the player's workers
// read it: any thread may ask for the bytes from an offset and waits until
// the piece holding them has passed its hash check, the stream fails or the
// caller gives up. The lesson's LessonStream (on the GUI thread) feeds it the
// verified pieces and hears, through a queued call, which bytes are wanted.
class LessonStreamReader
{
public:
    enum class Result { Data, End, Failed, Cancelled };

    // How long Read sleeps between looks at `cancelled`.
    static constexpr int kCancelSliceMs = 50;

    LessonStreamReader() = default;
    LessonStreamReader(const LessonStreamReader &) = delete;
    LessonStreamReader &operator=(const LessonStreamReader &) = delete;

    // GUI side.
    void SetLayout(const PeerPieceLayout &layout, const QBitArray &verified);
    void MarkVerified(int piece);
    // `owner` gets Q_INVOKABLE Want(qint64) queued; null detaches it.
    void SetOwner(QObject *owner);
    // Every waiting and later Read answers Failed; `message` says why (empty
    // when the stream was just closed).
    void Fail(const QString &message);

    // Any thread.
    qint64 Size() const;
    QString FilePath() const;
    QString Error() const;
    bool HasFailed() const;
    QBitArray Verified() const;
    // The bytes from `offset` to the end of its piece (at most `maxBytes`),
    // once the piece is verified and its bytes on disk match its hash.
    Result Read(qint64 offset, qint64 maxBytes, QByteArray *bytes, const std::function<bool()> &cancelled);

private:
    // Reads the piece from disk and checks it against the seed's hash.
    bool ReadPiece(int piece, QByteArray *bytes) const;
    void WantLocked(qint64 offset, int piece);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    PeerPieceLayout m_layout;
    QBitArray m_verified;
    // Cleared by the owner before it goes, under the mutex, so a queued
    // call never targets a destroyed object.
    QObject *m_owner = nullptr;
    int m_lastWantedPiece = -1;
    bool m_failed = false;
    QString m_error;
};
