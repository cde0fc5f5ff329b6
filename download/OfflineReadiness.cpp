/*
 * Checks, one lesson at a time, that each finished lesson's file still matches its seed, then
 * counts the watch records awaiting upload and the disk space. Start lists the finished lessons,
 * and CheckNext hands each seed and save folder to ReadinessCheck. Its finished signal returns to
 * LessonChecked, which records the verdict and calls CheckNext again, so the check's signals drive
 * the loop. m_next points one past the lesson under check. Conclude copies the working counts and
 * findings into the fields the getters return, so the last result stays visible while a new check
 * runs.
 */
#include "download/OfflineReadiness.h"

#include "core/AppPaths.h"
#include "download/DiskGuard.h"
#include "download/DownloadQueue.h"
#include "download/peer/PeerSession.h"
#include "download/peer/ReadinessCheck.h"
#include "store/PendingWatchRecords.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"

#include <QDebug>
#include <QFileInfo>
#include <QStorageInfo>

OfflineReadiness::OfflineReadiness(DownloadQueue *queue, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
    , m_check(new ReadinessCheck(this))
{
    connect(m_check, &ReadinessCheck::finished, this, &OfflineReadiness::LessonChecked);
    connect(m_check, &ReadinessCheck::progress, this,
            [this](double share) { emit progress(m_next - 1, m_lessons.size(), share); });
}

OfflineReadiness::~OfflineReadiness() = default;

void OfflineReadiness::Start()
{
    // Stops a running check so the new one starts from the first lesson with fresh counts.
    Cancel();
    m_lessons.clear();
    QVariantList rows;
    SelectVideos(QStringLiteral("where status = %1 order by classid, id").arg(VideoStatus::Complete),
                 {QStringLiteral("id"), QStringLiteral("title")}, rows);
    for (const QVariant &row : rows) {
        const QVariantMap map = row.toMap();
        m_lessons.append({map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("title")).toString()});
    }
    m_next = 0;
    m_ready = 0;
    m_found.clear();
    m_running = true;
    qDebug() << "offline readiness: checking" << m_lessons.size() << "finished lessons";
    emit progress(0, m_lessons.size(), 0.0);
    CheckNext();
}

void OfflineReadiness::Cancel()
{
    if (!m_running)
        return;
    m_check->Cancel();
    m_running = false;
    qDebug() << "offline readiness: check cancelled";
}

QString OfflineReadiness::SaveFolderOf(const QString &videoId, const QByteArray &seed) const
{
    // The folder the file was downloaded into, read back from its path: the
    // catalogue's titles (and so the folder names) may have changed since.
    const QString path = m_queue->GetVideoPath(videoId);
    const QString inside = PeerSession::FirstFilePath(seed);
    // The folder is the path minus the seed's inner path: "/v/Course A/lesson.mp4" with inner path
    // "Course A/lesson.mp4" gives "/v". Any other path falls back to the file's own directory.
    if (!path.isEmpty() && !inside.isEmpty() && path.endsWith(QLatin1Char('/') + inside))
        return path.left(path.size() - inside.size() - 1);
    return path.isEmpty() ? QString() : QFileInfo(path).path();
}

void OfflineReadiness::CheckNext()
{
    // The loop only goes on past skipped lessons; a lesson whose check starts returns here and
    // continues through LessonChecked.
    while (m_running && m_next < m_lessons.size()) {
        const Lesson &lesson = m_lessons.at(m_next++);
        QVariantList rows;
        SelectVideos(QStringLiteral("where id = :id"), {QStringLiteral("seed"), QStringLiteral("status")}, rows,
                     {{QStringLiteral(":id"), lesson.videoId}});
        const QVariantMap row = rows.value(0).toMap();
        // Deleted or queued again while the check ran.
        if (row.isEmpty() || row.value(QStringLiteral("status")).toInt() != VideoStatus::Complete)
            continue;
        const QByteArray seed = row.value(QStringLiteral("seed")).toByteArray();
        const QString folder = SaveFolderOf(lesson.videoId, seed);
        emit progress(m_next - 1, m_lessons.size(), 0.0);
        if (folder.isEmpty()) {
            // With no known path the lesson is reported missing at once, with no check started,
            // and LessonChecked continues the loop.
            LessonChecked(ReadinessCheck::Missing, 0, 0);
            return;
        }
        m_check->Start(seed, folder);
        return;
    }
    if (m_running)
        Conclude();
}

void OfflineReadiness::LessonChecked(int verdict, qint64 goodBytes, qint64 totalBytes)
{
    // m_next == 0 means no lesson has been taken yet, so there is none to give the verdict to.
    if (!m_running || m_next == 0)
        return;
    const Lesson &lesson = m_lessons.at(m_next - 1);
    switch (verdict) {
    case ReadinessCheck::Whole:
        ++m_ready;
        break;
    case ReadinessCheck::Damaged:
    case ReadinessCheck::Missing:
        qDebug() << "offline readiness: lesson" << lesson.videoId
                 << (verdict == ReadinessCheck::Missing ? "missing" : "damaged") << goodBytes << "of" << totalBytes
                 << "bytes whole";
        m_found.append({verdict == ReadinessCheck::Missing ? Missing : Damaged, lesson.videoId, lesson.title, 0});
        // The queue gets the whole and total byte counts along with the mark.
        m_queue->MarkDamaged(lesson.videoId, goodBytes, totalBytes);
        break;
    default:
        // A seed that cannot be read says nothing about the file: counted
        // as not ready, offered again like a damaged one.
        qDebug() << "offline readiness: lesson" << lesson.videoId << "cannot be checked";
        m_found.append({Damaged, lesson.videoId, lesson.title, 0});
        break;
    }
    CheckNext();
}

void OfflineReadiness::Conclude()
{
    m_running = false;
    QVariantList waiting;
    // Lesson rows whose uploaded flag is not "true" count together with the pending watch records.
    SelectVideos(QStringLiteral("where uploaded<>'true'"), {QStringLiteral("id")}, waiting);
    m_recordsWaiting = waiting.size() + PendingWatchRecords::Count();
    if (m_recordsWaiting > 0)
        m_found.append({RecordsWaiting, QString(), QString(), m_recordsWaiting});

    const QString root = m_queue->VideoRoot();
    bool known = false;
    const qint64 budget = DiskGuard::Budget(root, &known);
    // Free bytes are measured only when the budget is known, otherwise -1. A root that does not
    // exist yet is measured on its parent folder.
    m_freeBytes = known ? QStorageInfo(QFileInfo(root).exists() ? root : QFileInfo(root).path()).bytesAvailable() : -1;
    // A known negative budget adds the space finding.
    if (known && budget < 0)
        m_found.append({SpaceLow, QString(), QString(), 0});

    m_lessonCount = m_lessons.size();
    m_readyCount = m_ready;
    // The results are published only here, so the getters keep the last finished check until this
    // one ends.
    m_findings = m_found;
    qDebug().noquote() << "offline readiness:" << Summary();
    emit progress(m_lessonCount, m_lessonCount, 0.0);
    emit finished();
}

QString OfflineReadiness::SummaryText(int lessons, int ready, int recordsWaiting)
{
    // With 38 lessons and 38 ready the first wording, with the single count, is used; with 36
    // ready the second, with both counts.
    const QString lessonPart = ready == lessons
                                   ? QStringLiteral("全部 %1 个课程可离线观看").arg(lessons)
                                   : QStringLiteral("%1 个课程中 %2 个可离线观看").arg(lessons).arg(ready);
    const QString recordPart = recordsWaiting > 0 ? QStringLiteral("%1 条观看记录待上传").arg(recordsWaiting)
                                                  : QStringLiteral("观看记录已全部上传");
    return lessonPart + QStringLiteral("；") + recordPart;
}

QString OfflineReadiness::Summary() const
{
    return SummaryText(m_lessonCount, m_readyCount, m_recordsWaiting);
}

void OfflineReadiness::Redownload(const QString &videoId)
{
    qDebug() << "offline readiness: fetching" << videoId << "again";
    m_queue->Resume(videoId, true);
}
