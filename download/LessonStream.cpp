#include "download/LessonStream.h"

#include "download/Mp4IndexProbe.h"

#include <QDebug>
#include <QFile>

namespace {
// Enough of the head to walk an MP4's first boxes to its media data.
constexpr int kProbeBytes = 64 * 1024;
// How far behind a missing index the media's deadlines start.
constexpr int kIndexFirstMs = 2000;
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
        // The web seed's first requests went out before the deadlines
        // counted; they would make the first frame wait for megabytes.
        qDebug() << "LessonStream:" << m_videoId << "download started; deadlines applied again";
        ApplyDeadlines(false);
        if (!m_verified.testBit(m_layout.PieceAt(m_wantedOffset)))
            m_session->RestartWebSeeds(m_task);
    });
    connect(session, &PeerSession::taskFailed, this, [this](PeerTaskId failedTask, const QString &message) {
        if (failedTask != m_task)
            return;
        qDebug() << "LessonStream:" << m_videoId << "download failed:" << message;
        Fail(QStringLiteral("下载过程出错"));
    });
    qDebug() << "LessonStream:" << m_videoId << "streams" << layout.filePath << layout.fileSize << "bytes,"
             << layout.pieceCount << "pieces of" << layout.pieceLength << "," << m_verified.count(true) << "present";
    if (!IsComplete())
        session->SetStreaming(true);
    ProbeIndex();
    ApplyDeadlines(false);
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
    m_wantedOffset = qBound<qint64>(0, offset, qMax<qint64>(0, m_layout.fileSize - 1));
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
    // An index at the end is read before the first frame: while it is
    // missing it comes first and the media waits behind it.
    QList<QPair<int, int>> deadlines;
    int mediaStart = 0;
    if (m_indexFirst >= 0) {
        for (int piece = m_indexFirst; piece <= lastPiece; ++piece) {
            if (!m_verified.testBit(piece) && (piece < first || piece > last)) {
                deadlines.append({piece, 0});
                mediaStart = kIndexFirstMs;
            }
        }
    }
    for (int piece = first; piece <= last; ++piece) {
        if (!m_verified.testBit(piece))
            deadlines.append(
                {piece, mediaStart + int(qint64(piece - first) * m_layout.pieceLength / kAssumedBytesPerMs)});
    }
    // A jump out of the window: what the web seeds still have queued is
    // for the old place, and would come before the new one.
    const bool jumped = seek && m_windowFirst >= 0 && (first < m_windowFirst || first > m_windowLast + 1);
    const bool missing = !m_verified.testBit(first);
    m_windowFirst = first;
    m_windowLast = last;
    m_session->SetPieceDeadlines(m_task, deadlines);
    if (jumped && missing) {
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
    if (!m_indexProbed && piece == 0)
        ProbeIndex();
    if (IsComplete()) {
        qDebug() << "LessonStream:" << m_videoId << "complete";
        m_session->ClearPieceDeadlines(m_task);
        m_session->SetStreaming(false);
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

void LessonStream::ProbeIndex()
{
    if (m_indexProbed || m_verified.isEmpty() || !m_verified.testBit(0))
        return;
    m_indexProbed = true;
    // Only verified bytes are looked at; a head of several short pieces is
    // read as far as they are present.
    qint64 present = 0;
    for (int piece = 0; piece < m_verified.size() && m_verified.testBit(piece) && present < kProbeBytes; ++piece)
        present = m_layout.PieceEndInFile(piece);
    QFile file(m_layout.filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << "LessonStream: cannot look at the head of" << m_layout.filePath;
        return;
    }
    const qint64 index = Mp4IndexProbe::IndexAfterMedia(file.read(qMin<qint64>(present, kProbeBytes)), m_layout.fileSize);
    if (index < 0)
        return;
    m_indexFirst = m_layout.PieceAt(index);
    qDebug() << "LessonStream:" << m_videoId << "has its index at" << index << "; asking for it early ("
             << m_verified.count(true) << "pieces present)";
    ApplyDeadlines(false);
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
