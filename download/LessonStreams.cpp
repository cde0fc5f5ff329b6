/*
 * Keeps at most one lesson stream over the download queue, and the first instance made becomes the
 * process-wide one. Open checks the lesson's record and closes the previous stream. It then tells
 * the queue which video is streamed, queues or resumes the download, and attaches the stream once
 * the queue has a peer task for it. Queue status updates either attach a stream still waiting for
 * its task or fail it with the text for the download's error. A removed download fails its stream
 * too.
 */
#include "download/LessonStreams.h"

#include "download/DownloadQueue.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {
LessonStreams *g_instance = nullptr;

QString samePath(const QString &path)
{
    // Both paths are made absolute and cleaned before comparing, so relative forms or ".."
    // segments naming the same file match.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}
} // namespace

LessonStreams *LessonStreams::Instance()
{
    // The constructor stores itself in g_instance, and parenting it to the queue ends it with the
    // queue.
    if (!g_instance)
        new LessonStreams(DownloadQueue::Instance(), DownloadQueue::Instance());
    return g_instance;
}

LessonStreams *LessonStreams::Existing()
{
    return g_instance;
}

std::shared_ptr<LessonStreamReader> LessonStreams::ReaderFor(const QString &path)
{
    // A stream without a task has no layout yet, so no reader is offered for it.
    if (!g_instance || !g_instance->m_current || !g_instance->m_current->IsAttached())
        return nullptr;
    if (samePath(g_instance->m_current->FilePath()) != samePath(path))
        return nullptr;
    return g_instance->m_current->Reader();
}

LessonStreams::LessonStreams(DownloadQueue *queue, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
{
    // Only the first instance becomes the global one; Instance, Existing and ReaderFor never see a
    // later one.
    if (!g_instance)
        g_instance = this;
    connect(queue, &DownloadQueue::updateItem, this, &LessonStreams::ItemUpdated);
    connect(queue, &DownloadQueue::removeItem, this, &LessonStreams::ItemRemoved);
}

LessonStreams::~LessonStreams()
{
    Close();
    if (g_instance == this)
        g_instance = nullptr;
}

LessonStream *LessonStreams::Open(const QString &videoId)
{
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"), {QStringLiteral("status"), QStringLiteral("pause")}, rows,
                 {{QStringLiteral(":id"), videoId}});
    const QVariantMap row = rows.value(0).toMap();
    // A finished lesson returns null and leaves the current stream open. An id with no row is
    // streamed and queued.
    if (!rows.isEmpty() && row.value(QStringLiteral("status")).toInt() == VideoStatus::Complete)
        return nullptr;
    // Closing deletes the previous stream, which ends its deadlines and waiting reads before the
    // new stream starts.
    Close();
    qDebug() << "LessonStreams: watching" << videoId << "while it downloads";
    m_current = new LessonStream(videoId, this);
    m_queue->SetStreamedVideo(videoId);
    if (rows.isEmpty()) {
        // Queued first, as a download from the catalogue; the school's record fills in the title.
        m_queue->AddDownload(videoId, QString());
    } else if (!m_queue->TaskOf(videoId) || m_queue->Session()->IsPaused(m_queue->TaskOf(videoId))
               || row.value(QStringLiteral("pause")).toString() == QLatin1String("true")) {
        // Resumed when the queue has no task for it, its task is paused, or the record is marked
        // paused.
        m_queue->Resume(videoId, true);
    }
    // The task may already exist. Otherwise each later status update tries again through
    // ItemUpdated.
    AttachWhenReady();
    return m_current;
}

void LessonStreams::Close()
{
    if (m_current) {
        qDebug() << "LessonStreams: stream of" << m_current->VideoId() << "closed";
        // m_current is a QPointer, so it reads null after this delete, as after any other deletion
        // of the stream.
        delete m_current;
    }
    m_queue->SetStreamedVideo(QString());
}

void LessonStreams::AttachWhenReady()
{
    // A failed stream is never attached, so its failure stays final.
    if (!m_current || m_current->IsAttached() || m_current->HasFailed())
        return;
    const PeerTaskId task = m_queue->TaskOf(m_current->VideoId());
    if (task != 0)
        m_current->Attach(m_queue->Session(), task);
}

void LessonStreams::ItemUpdated(const QString &videoId, const QVariant &property)
{
    if (!m_current || m_current->VideoId() != videoId)
        return;
    const QVariantMap properties = property.toMap();
    if (!properties.contains(QStringLiteral("status")))
        return;
    switch (properties.value(QStringLiteral("status")).toInt()) {
    case VideoStatus::RecordFailed:
        m_current->Fail(RecordFailedText());
        break;
    case VideoStatus::SeedFailed:
        m_current->Fail(SeedFailedText());
        break;
    case VideoStatus::TaskFailed:
        m_current->Fail(DownloadFailedText());
        break;
    default:
        // Any other status may mean the peer task now exists.
        AttachWhenReady();
        break;
    }
}

void LessonStreams::ItemRemoved(const QString &videoId)
{
    if (m_current && m_current->VideoId() == videoId)
        m_current->Fail(DeletedText());
}
