#include "download/LessonStream.h"

#include "download/Mp4IndexProbe.h"

#include <QDebug>
#include <QFile>

#include <QCryptographicHash>
#include <QTimer>

namespace {
// How far behind the missing boxes read before the media its deadlines start, at most.
constexpr int kIndexFirstMs = 2000;
// The media's deadlines start at least this far behind missing boxes read
// before it: the session's top priority is for the next quarter second, and
// a web seed picks at random among pieces of one priority.
constexpr int kIndexAheadMs = 250;
// A piece the session calls verified may still be on its way to the file.
constexpr int kWalkRetryMs = 50;
constexpr int kWalkRetries = 60;

// VANTRO_PIECE_LOG=1: each want of the player and each piece's arrival (with
// the session's requests, timestamped by QT_MESSAGE_PATTERN, they show where
// a first frame's time goes).
bool PieceLog()
{
    static const bool on = qEnvironmentVariableIsSet("VANTRO_PIECE_LOG");
    return on;
}
} // namespace

LessonStream::LessonStream(const QString &videoId, QObject *parent)
    : QObject(parent)
    , m_videoId(videoId)
    , m_reader(std::make_shared<LessonStreamReader>())
{
    m_reader->SetOwner(this);
}

LessonStream::~LessonStream()
{
    m_reader->SetOwner(nullptr);
    m_reader->Fail(QString());
    Detach();
}

void LessonStream::Attach(PeerSession *session, PeerTaskId task)
{
    if (m_task != 0 || m_failed || !session)
        return;
    const PeerPieceLayout layout = session->Layout(task);
    if (!layout.IsValid()) {
        qDebug() << "LessonStream: task" << task << "of" << m_videoId << "has no file to stream";
        Fail(QStringLiteral("下载过程出错"));
        return;
    }
    m_session = session;
    m_task = task;
    m_layout = layout;
    m_verified = session->VerifiedPieces(task);
    m_verified.resize(layout.pieceCount);
    m_reader->SetLayout(layout, m_verified);
    connect(session, &PeerSession::pieceVerified, this, &LessonStream::PieceVerified);
    connect(session, &PeerSession::taskReleased, this, &LessonStream::TaskReleased);
    connect(session, &PeerSession::taskDownloading, this, [this](PeerTaskId started) {
        if (started != m_task || !m_session)
            return;
        // Deadlines given while the task checked its files did not count.
        qDebug() << "LessonStream:" << m_videoId << "download started; deadlines applied again";
        ApplyDeadlines(false);
    });
    connect(session, &PeerSession::taskFailed, this, [this](PeerTaskId failedTask, const QString &message) {
        if (failedTask != m_task)
            return;
        qDebug() << "LessonStream:" << m_videoId << "download failed:" << message;
        Fail(QStringLiteral("下载过程出错"));
    });
    qDebug() << "LessonStream:" << m_videoId << "streams" << layout.filePath << layout.fileSize << "bytes,"
             << layout.pieceCount << "pieces of" << layout.pieceLength << "," << m_verified.count(true) << "present";
    const bool running = session->IsDownloading(task);
    if (!IsComplete()) {
        session->SetStreaming(true);
        m_focusing = true;
    }
    WalkBoxes();
    ApplyDeadlines(false);
    // A download already running has the web seed's long requests queued,
    // made before the small ones of streaming counted, for places nobody
    // waits for.
    if (running && !IsComplete()) {
        qDebug() << "LessonStream:" << m_videoId << "was downloading; web seeds restarted";
        session->RestartWebSeeds(task);
    }
    emit ready(layout.filePath);
}

void LessonStream::Detach()
{
    if (!m_session)
        return;
    disconnect(m_session, nullptr, this, nullptr);
    m_session->ClearPieceDeadlines(m_task);
    m_session->SetStreaming(false);
    m_session = nullptr;
}

void LessonStream::Fail(const QString &message)
{
    if (m_failed)
        return;
    m_failed = true;
    qDebug() << "LessonStream:" << m_videoId << "ends:" << message;
    m_reader->Fail(message);
    Detach();
    emit failed(message);
}

void LessonStream::Want(qint64 offset)
{
    // The player reads a box it was given early (the boxes after the media
    // data) and comes back: the media's window stays where it is, and
    // nothing queued for it is dropped.
    const int piece = m_layout.IsValid() ? m_layout.PieceAt(offset) : -1;
    if (m_windowFirst >= 0 && (piece < m_windowFirst || piece > m_windowLast) && IsEarlyRead(piece))
        return;
    m_wantedOffset = qBound<qint64>(0, offset, qMax<qint64>(0, m_layout.fileSize - 1));
    if (PieceLog())
        qDebug() << "LessonStream: wanted" << offset << "in piece" << piece;
    ApplyDeadlines(true);
}

void LessonStream::ApplyDeadlines(bool seek)
{
    if (!m_session || !m_layout.IsValid())
        return;
    const int lastPiece = m_layout.PieceAt(m_layout.fileSize - 1);
    const int first = m_layout.PieceAt(m_wantedOffset);
    const int last = qMin(lastPiece, qMax(first + kMinWindowPieces - 1,
                                          m_layout.PieceAt(qMin(m_wantedOffset + kWindowBytes, m_layout.fileSize - 1))));
    // A jump out of the window: the rest waits again until the new place
    // has its head, and what the web seeds still have queued is for the
    // old place, and would come before the new one (also for a box asked
    // for early: measured, waiting for the queue took longer than a new
    // connection).
    const bool jumped = seek && m_windowFirst >= 0 && (first < m_windowFirst || first > m_windowLast + 1);
    const bool restart = jumped && !m_verified.testBit(first);
    if (restart)
        m_focusing = true;
    // The boxes a player reads before the media come first, and the media
    // waits behind them.
    QList<QPair<int, int>> deadlines;
    QList<int> pieces;
    qint64 earlyBytes = 0;
    for (int piece : m_early) {
        if (m_verified.testBit(piece))
            continue;
        deadlines.append({piece, 0});
        pieces.append(piece);
        earlyBytes += m_layout.pieceLength;
    }
    const int mediaStart = earlyBytes == 0 ? 0
                                           : int(qBound<qint64>(kIndexAheadMs, earlyBytes / kAssumedBytesPerMs,
                                                                kIndexFirstMs));
    // While boxes read before the media are missing, only they are asked
    // for: the walk finds the next one (the box after the media data) only
    // when the one before is there, and whatever else a web seed had queued
    // by then (a second or more of a slow line, restarting it as long)
    // would come first (measured, bench_stream).
    const bool earlyOnly = m_focusing && earlyBytes > 0;
    for (int piece = first; piece <= last && !earlyOnly; ++piece) {
        if (m_verified.testBit(piece) || m_early.count(piece))
            continue;
        deadlines.append(
            {piece, mediaStart + int(qint64(piece - first) * m_layout.pieceLength / kAssumedBytesPerMs)});
        pieces.append(piece);
    }
    if (m_focusing) {
        const int focusLast = qMin(last, qMax(first + kMinWindowPieces - 1,
                                              m_layout.PieceAt(qMin(m_wantedOffset + kFocusBytes, m_layout.fileSize - 1))));
        bool present = earlyBytes == 0;
        for (int piece = first; present && piece <= focusLast; ++piece)
            present = m_verified.testBit(piece);
        if (present) {
            m_focusing = false;
            qDebug() << "LessonStream:" << m_videoId << "window head present at piece" << first
                     << "; the rest downloads again";
        }
    }
    m_windowFirst = first;
    m_windowLast = last;
    m_session->SetPieceDeadlines(m_task, deadlines);
    m_session->FocusPieces(m_task, m_focusing ? pieces : QList<int>());
    if (restart) {
        qDebug() << "LessonStream:" << m_videoId << "seek to piece" << first << "; web seeds restarted";
        m_session->RestartWebSeeds(m_task);
    }
}

void LessonStream::PieceVerified(PeerTaskId task, int piece)
{
    if (task != m_task || piece < 0 || piece >= m_verified.size())
        return;
    m_verified.setBit(piece);
    m_reader->MarkVerified(piece);
    if (PieceLog())
        qDebug() << "LessonStream: piece" << piece << "verified";
    if (IsComplete()) {
        qDebug() << "LessonStream:" << m_videoId << "complete";
        m_focusing = false;
        m_session->ClearPieceDeadlines(m_task);
        m_session->SetStreaming(false);
    } else if (m_focusing || m_early.count(piece)) {
        // A header of the walk, or a piece the rest of the lesson waits for.
        WalkBoxes();
        ApplyDeadlines(false);
    }
    emit progressed();
}

void LessonStream::TaskReleased(PeerTaskId task, bool dataRemoved)
{
    if (task != m_task)
        return;
    if (dataRemoved) {
        Fail(QStringLiteral("下载任务已删除"));
        return;
    }
    if (!IsComplete()) {
        Fail(QStringLiteral("下载过程出错"));
        return;
    }
    // A finished lesson that stops seeding: the file stays, and reads go on.
    disconnect(m_session, nullptr, this, nullptr);
    m_session = nullptr;
}

void LessonStream::WalkBoxes()
{
    while (m_boxOffset >= 0 && m_boxOffset < m_layout.fileSize) {
        const qint64 headerEnd = qMin(m_boxOffset + Mp4IndexProbe::kLongestHeader, m_layout.fileSize);
        bool present = true;
        for (int piece = m_layout.PieceAt(m_boxOffset); piece <= m_layout.PieceAt(headerEnd - 1); ++piece) {
            if (!m_verified.testBit(piece)) {
                m_early.insert(piece);
                if (m_afterMedia)
                    m_lateEarly.insert(piece);
                present = false;
            }
        }
        if (!present)
            return;
        QByteArray header;
        if (!ReadChecked(m_boxOffset, headerEnd, &header)) {
            if (++m_walkRetries > kWalkRetries) {
                qDebug() << "LessonStream: the head of" << m_layout.filePath << "cannot be read; no boxes asked for early";
                m_boxOffset = -1;
                return;
            }
            QTimer::singleShot(kWalkRetryMs, this, [this] {
                WalkBoxes();
                ApplyDeadlines(false);
            });
            return;
        }
        m_walkRetries = 0;
        QByteArray type;
        const qint64 size = Mp4IndexProbe::BoxSize(header, m_boxOffset, m_layout.fileSize, &type);
        // Every MP4 opens with its file-type box; anything else is not one
        // and gets no pieces early.
        if (size < 0 || (m_boxOffset == 0 && type != "ftyp")) {
            if (m_boxOffset == 0)
                m_early.clear();
            m_boxOffset = -1;
            return;
        }
        if (type == "mdat") {
            m_afterMedia = true;
        } else if (type != "free" && type != "skip" && type != "wide") {
            // The player reads it whole: the index, the file type, its data.
            for (int piece = m_layout.PieceAt(m_boxOffset); piece <= m_layout.PieceAt(m_boxOffset + size - 1); ++piece) {
                m_early.insert(piece);
                if (m_afterMedia)
                    m_lateEarly.insert(piece);
            }
            if (type == "moov")
                qDebug() << "LessonStream:" << m_videoId << "has its index at" << m_boxOffset
                         << (m_afterMedia ? "after the media; asking for it early" : "before the media");
        }
        m_boxOffset += size;
    }
}

bool LessonStream::ReadChecked(qint64 from, qint64 to, QByteArray *bytes) const
{
    QFile file(m_layout.filePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    bytes->clear();
    for (int piece = m_layout.PieceAt(from); piece <= m_layout.PieceAt(to - 1); ++piece) {
        const qint64 start = m_layout.PieceStartInFile(piece);
        const qint64 end = m_layout.PieceEndInFile(piece);
        if (!file.seek(start))
            return false;
        const QByteArray whole = file.read(end - start);
        if (whole.size() != end - start)
            return false;
        // Pieces shared with other files are checked by the session alone.
        const bool wholePiece = qint64(piece) * m_layout.pieceLength >= m_layout.fileOffset
                                && end - start == qMin<qint64>(m_layout.pieceLength,
                                                               m_layout.totalSize - qint64(piece) * m_layout.pieceLength);
        if (wholePiece && piece < m_layout.pieceHashes.size()
            && QCryptographicHash::hash(whole, QCryptographicHash::Sha1) != m_layout.pieceHashes.at(piece))
            return false;
        bytes->append(whole.mid(int(qMax(start, from) - start), int(qMin(end, to) - qMax(start, from))));
    }
    return true;
}

bool LessonStream::IsEarlyRead(int piece) const
{
    // A player reads on after a box's header before it turns back.
    const int readAhead = int((kEarlyReadAheadBytes + m_layout.pieceLength - 1) / m_layout.pieceLength);
    auto early = m_lateEarly.upper_bound(piece);
    if (early == m_lateEarly.begin())
        return false;
    --early;
    return piece - *early <= readAhead;
}

QList<int> LessonStream::EarlyPieces() const
{
    return QList<int>(m_early.begin(), m_early.end());
}

double LessonStream::WindowPresence() const
{
    if (!m_layout.IsValid())
        return 0.0;
    const int first = m_layout.PieceAt(m_wantedOffset);
    const int last = qMax(first, m_windowLast);
    int present = 0;
    for (int piece = first; piece <= last; ++piece)
        present += m_verified.testBit(piece) ? 1 : 0;
    return double(present) / double(last - first + 1);
}

quint32 LessonStream::DownloadRate() const
{
    return m_session ? m_session->Progress(m_task).downloadSpeed : 0;
}

QVector<QPair<double, double>> LessonStream::PresentParts() const
{
    QVector<QPair<double, double>> parts;
    if (!m_layout.IsValid())
        return parts;
    const double size = double(m_layout.fileSize);
    int piece = m_layout.PieceAt(0);
    const int lastPiece = m_layout.PieceAt(m_layout.fileSize - 1);
    while (piece <= lastPiece) {
        if (!m_verified.testBit(piece)) {
            ++piece;
            continue;
        }
        const int start = piece;
        while (piece <= lastPiece && m_verified.testBit(piece))
            ++piece;
        parts.append({m_layout.PieceStartInFile(start) / size, m_layout.PieceEndInFile(piece - 1) / size});
    }
    return parts;
}

bool LessonStream::IsDownloadPaused() const
{
    return m_session && m_session->IsPaused(m_task);
}

bool LessonStream::IsComplete() const
{
    if (!m_layout.IsValid())
        return false;
    const int lastPiece = m_layout.PieceAt(m_layout.fileSize - 1);
    for (int piece = m_layout.PieceAt(0); piece <= lastPiece; ++piece) {
        if (!m_verified.testBit(piece))
            return false;
    }
    return true;
}
