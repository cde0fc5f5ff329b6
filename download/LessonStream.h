#pragma once

#include "download/LessonStreamReader.h"
#include "download/peer/PeerSession.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <memory>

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
    // The pieces under deadlines now (first to last wanted).
    QPair<int, int> Window() const { return {m_windowFirst, m_windowLast}; }

signals:
    void ready(const QString &filePath);
    void failed(const QString &message);
    // A piece arrived (for the buffering state's refresh).
    void progressed();

private:
    void PieceVerified(PeerTaskId task, int piece);
    void TaskReleased(PeerTaskId task, bool dataRemoved);
    void ProbeIndex();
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
    // Pieces of an index after the media data; empty when it comes first.
    int m_indexFirst = -1;
    bool m_indexProbed = false;
    bool m_failed = false;
};
