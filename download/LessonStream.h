#pragma once

#include "download/LessonStreamReader.h"
#include "download/peer/PeerSession.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <memory>
#include <set>

// One lesson watched while it downloads, on the GUI thread. It hands the
// player's workers a LessonStreamReader, and keeps the pieces they are about
// to read under deadlines in the peer session: a window ahead of the bytes
// last wanted, moved as they move, and, for an MP4 whose index is at its
// end, that index early. The rest of the lesson keeps downloading in the
// usual order. Closing the stream (destroying it) clears its deadlines and
// ends every read still waiting.
class LessonStream : public QObject
{
    Q_OBJECT
public:
    // Bytes ahead of the wanted offset kept under deadlines.
    static constexpr qint64 kWindowBytes = 8 * 1024 * 1024;
    static constexpr int kMinWindowPieces = 3;
    // The rate the deadlines assume, in bytes per millisecond (2 MB/s).
    static constexpr qint64 kAssumedBytesPerMs = 2000;
    // After a start or a jump, the rest of the lesson waits until this much
    // from the wanted offset, and what the player reads before the media,
    // is on disk.
    static constexpr qint64 kFocusBytes = 2 * 1024 * 1024;
    // How far a player reads on past a box asked for early before it turns
    // back to the media (its read-ahead).
    static constexpr qint64 kEarlyReadAheadBytes = 1024 * 1024;

    explicit LessonStream(const QString &videoId, QObject *parent = nullptr);
    ~LessonStream() override;

    QString VideoId() const { return m_videoId; }
    std::shared_ptr<LessonStreamReader> Reader() const { return m_reader; }

    // Starts serving from the session's task; emits `ready`.
    void Attach(PeerSession *session, PeerTaskId task);
    bool IsAttached() const { return m_task != 0; }
    PeerTaskId Task() const { return m_task; }
    QString FilePath() const { return m_layout.filePath; }
    // Ends every read with `message` (what the player shows); emits `failed` once.
    void Fail(const QString &message);
    bool HasFailed() const { return m_failed; }

    // The reader's wish, queued from its thread: the bytes from `offset`.
    Q_INVOKABLE void Want(qint64 offset);

    // For the player's buffering state and progress line.
    double WindowPresence() const;
    quint32 DownloadRate() const;
    // The downloaded parts of the file as [from, to) fractions of it.
    QVector<QPair<double, double>> PresentParts() const;
    bool IsComplete() const;
    // The download behind the stream is paused (by the student).
    bool IsDownloadPaused() const;
    // The pieces under deadlines now (first to last wanted).
    QPair<int, int> Window() const { return {m_windowFirst, m_windowLast}; }
    // The pieces a player reads before the media: the MP4's boxes other than
    // the media data, and the headers of the boxes after it.
    QList<int> EarlyPieces() const;
    // Whether the rest of the lesson waits for the window's head.
    bool IsFocusing() const { return m_focusing; }

signals:
    void ready(const QString &filePath);
    void failed(const QString &message);
    // A piece arrived (for the buffering state's refresh).
    void progressed();

private:
    void PieceVerified(PeerTaskId task, int piece);
    void TaskReleased(PeerTaskId task, bool dataRemoved);
    // Follows the MP4's top-level boxes as far as their headers are on disk.
    void WalkBoxes();
    // The piece is one of the early boxes after the media data, or in the
    // read-ahead after one.
    bool IsEarlyRead(int piece) const;
    // The bytes [from, to) of verified pieces, checked against their hashes.
    bool ReadChecked(qint64 from, qint64 to, QByteArray *bytes) const;
    void ApplyDeadlines(bool seek);
    void Detach();

    const QString m_videoId;
    std::shared_ptr<LessonStreamReader> m_reader;
    PeerSession *m_session = nullptr;
    PeerTaskId m_task = 0;
    PeerPieceLayout m_layout;
    QBitArray m_verified;
    qint64 m_wantedOffset = 0;
    int m_windowFirst = -1;
    int m_windowLast = -1;
    // The next top-level box header to look at; -1 when the walk is over.
    qint64 m_boxOffset = 0;
    bool m_afterMedia = false;
    int m_walkRetries = 0;
    std::set<int> m_early;
    // Those of them after the media data.
    std::set<int> m_lateEarly;
    bool m_focusing = false;
    bool m_failed = false;
};
