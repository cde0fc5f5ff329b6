/*
 * Keeps the video folder under the student's byte quota by deleting finished, watched lessons, the
 * one watched longest ago first. A Complete status from the queue calls TidySoon, which folds any
 * number of requests into one deferred Tidy. Tidy measures the folder, reads every Complete row
 * and its coverage, sorts the rows by watch time, and asks holdOfRow about each one. It deletes
 * the Free ones through the queue until the folder fits, then remembers each removal and emits
 * lessonRemoved. While seeding lessons block the way, a retry timer runs Tidy again through
 * timerEvent.
 */
#include "download/QuotaTidier.h"

#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "store/CoverageRanges.h"
#include "store/LessonLoops.h"
#include "store/LessonNotes.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "store/WatchCoverageTable.h"

#include <QDebug>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>

namespace {
// Remember keeps at most this many removals and drops the oldest beyond it.
constexpr int kKeptRemovals = 50;
// The player counts a lesson as played to its end this close to its length.
constexpr int kEndMarginSeconds = 2;

// These are the columns that holdOfRow and Tidy read from a row. The list is static, so it is
// built once and shared by every query.
const QStringList &rowColumns()
{
    static const QStringList columns = {QStringLiteral("id"),       QStringLiteral("title"),
                                        QStringLiteral("videotime"), QStringLiteral("playtime"),
                                        QStringLiteral("watchtime"), QStringLiteral("uploaded"),
                                        QStringLiteral("status")};
    return columns;
}

// Gives the text for a Hold and is used only in log lines. The empty return is reached only for a
// value outside the enum.
QString holdName(QuotaTidier::Hold hold)
{
    switch (hold) {
    case QuotaTidier::Free: return QStringLiteral("free");
    case QuotaTidier::NotWatched: return QStringLiteral("not watched to its end");
    case QuotaTidier::Playing: return QStringLiteral("playing");
    case QuotaTidier::Seeding: return QStringLiteral("still seeding");
    case QuotaTidier::HasNotes: return QStringLiteral("has notes");
    case QuotaTidier::HasLoop: return QStringLiteral("has a loop");
    case QuotaTidier::RecordWaiting: return QStringLiteral("watch record not yet sent");
    }
    return QString();
}
} // namespace

QuotaTidier::QuotaTidier(DownloadQueue *queue, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
{
    // A lesson that finished makes the folder larger.
    connect(m_queue, &DownloadQueue::updateItem, this, [this](const QString &, const QVariant &property) {
        // Only a change that carries a status equal to Complete starts a pass; other property
        // updates are ignored.
        const QVariantMap map = property.toMap();
        if (map.contains(QStringLiteral("status"))
            && map.value(QStringLiteral("status")).toInt() == VideoStatus::Complete)
            TidySoon();
    });
}

qint64 QuotaTidier::QuotaBytes()
{
    const QVariant value = AppValue(ValueNames::kVideoQuota);
    // A missing setting gives 0, and a negative one is clamped to 0. Both mean there is no limit.
    return value.isValid() ? qMax<qint64>(0, value.toLongLong()) : 0;
}

qint64 QuotaTidier::FolderBytes(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    qint64 bytes = 0;
    // Hidden files count and subfolders are walked, but symlinks are skipped, so a link to a file
    // outside the folder adds nothing.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

QList<QuotaTidier::Removal> QuotaTidier::Removals()
{
    QList<Removal> removals;
    // A stored entry that lacks a field yields an empty string, 0 or an invalid date for that
    // field.
    const QVariantList stored = UserValue(ValueNames::kTidiedLessons).toList();
    for (const QVariant &entry : stored) {
        const QVariantMap map = entry.toMap();
        removals.append({map.value(QStringLiteral("id")).toString(), map.value(QStringLiteral("title")).toString(),
                         map.value(QStringLiteral("bytes")).toLongLong(),
                         map.value(QStringLiteral("when")).toDateTime()});
    }
    return removals;
}

void QuotaTidier::Remember(const Removal &removal)
{
    QVariantList stored = UserValue(ValueNames::kTidiedLessons).toList();
    // Prepending keeps the list newest first. With 50 entries stored, the new one makes 51 and the
    // oldest is removed.
    stored.prepend(QVariantMap{{QStringLiteral("id"), removal.videoId},
                               {QStringLiteral("title"), removal.title},
                               {QStringLiteral("bytes"), removal.bytes},
                               {QStringLiteral("when"), removal.when}});
    while (stored.size() > kKeptRemovals)
        stored.removeLast();
    SetUserValue(ValueNames::kTidiedLessons, stored);
}

namespace {
// The checks run in a fixed order and the first that matches wins, so an unwatched lesson reports
// NotWatched even while it plays. A lesson counts as watched by coverage alone or by its position:
// with length 600, position 598 counts and 597 does not. With length 0 only coverage decides.
QuotaTidier::Hold holdOfRow(const QVariantMap &row, int coveragePercent, const QString &playing,
                            const DownloadQueue *queue)
{
    const QString videoId = row.value(QStringLiteral("id")).toString();
    const int length = row.value(QStringLiteral("videotime")).toInt();
    const int position = row.value(QStringLiteral("playtime")).toInt();
    const bool watched = coveragePercent >= CoverageRanges::kWatchedPercent
                         || (length > 0 && position >= length - kEndMarginSeconds);
    if (!watched)
        return QuotaTidier::NotWatched;
    if (videoId == playing)
        return QuotaTidier::Playing;
    // A finished lesson keeps its task only while it seeds.
    if (queue->HasLibraryTask(videoId))
        return QuotaTidier::Seeding;
    if (row.value(QStringLiteral("uploaded")).toString() != QLatin1String("true"))
        return QuotaTidier::RecordWaiting;
    if (!LessonNotes::ForVideo(videoId, 0).isEmpty())
        return QuotaTidier::HasNotes;
    if (LessonLoops::Read(videoId, 0).IsValid())
        return QuotaTidier::HasLoop;
    return QuotaTidier::Free;
}
} // namespace

QuotaTidier::Hold QuotaTidier::HoldOf(const QString &videoId) const
{
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"), rowColumns(), rows, {{QStringLiteral(":id"), videoId}});
    // When no row matches, rows.value(0) gives an empty map, and the lesson reports NotWatched.
    const QVariantMap row = rows.value(0).toMap();
    if (row.isEmpty() || row.value(QStringLiteral("status")).toInt() != VideoStatus::Complete)
        return NotWatched;
    return holdOfRow(row, WatchCoverageTable::Percents({videoId}).value(videoId, 0), m_playing, m_queue);
}

void QuotaTidier::SetRetryInterval(int milliseconds)
{
    // The interval has a floor of 10 ms. Only a timer that is already running is restarted with
    // the new interval.
    m_retryInterval = qMax(10, milliseconds);
    if (m_retryTimer != -1) {
        killTimer(m_retryTimer);
        m_retryTimer = startTimer(m_retryInterval);
    }
}

void QuotaTidier::LessonStarted(const QString &videoId)
{
    m_playing = videoId;
}

void QuotaTidier::TidySoon()
{
    // Many completions in one pass of the event loop lead to a single Tidy.
    if (m_soon)
        return;
    m_soon = true;
    // A zero-length single shot runs once control is back in the event loop. m_soon is cleared
    // first, so a request made during Tidy schedules another pass.
    QTimer::singleShot(0, this, [this] {
        m_soon = false;
        Tidy();
    });
}

void QuotaTidier::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_retryTimer)
        Tidy();
    else
        QObject::timerEvent(event);
}

QStringList QuotaTidier::Tidy()
{
    QStringList removed;
    const qint64 quota = QuotaBytes();
    const QString root = m_queue->VideoRoot();
    // With no quota the folder is not scanned at all.
    qint64 used = quota > 0 ? FolderBytes(root) : 0;
    bool waitForSeeding = false;
    if (quota > 0 && used > quota) {
        qDebug() << "video folder quota:" << root << "holds" << used << "bytes, more than its quota of" << quota;
        QVariantList rows;
        SelectVideos(QStringLiteral("where status = %1").arg(VideoStatus::Complete), rowColumns(), rows);
        QStringList ids;
        for (const QVariant &row : rows)
            ids.append(row.toMap().value(QStringLiteral("id")).toString());
        const QHash<QString, int> percents = WatchCoverageTable::Percents(ids);
        // Watch times are stored as sortable text; a lesson never opened here
        // (watched elsewhere, by coverage only) counts as the oldest.
        std::stable_sort(rows.begin(), rows.end(), [](const QVariant &a, const QVariant &b) {
            return a.toMap().value(QStringLiteral("watchtime")).toString()
                   < b.toMap().value(QStringLiteral("watchtime")).toString();
        });
        for (const QVariant &entry : rows) {
            // The loop stops as soon as the folder fits, so lessons later in the sorted order are
            // neither checked nor logged.
            if (used <= quota)
                break;
            const QVariantMap row = entry.toMap();
            const QString videoId = row.value(QStringLiteral("id")).toString();
            const Hold hold = holdOfRow(row, percents.value(videoId, 0), m_playing, m_queue);
            // Unwatched lessons are skipped without a log line.
            if (hold == NotWatched)
                continue;
            if (hold != Free) {
                qDebug() << "video folder quota: lesson" << videoId << "kept:" << holdName(hold);
                // Only Seeding arms the retry timer; no other hold changes with time inside this
                // class.
                waitForSeeding = waitForSeeding || hold == Seeding;
                continue;
            }
            const QString path = m_queue->GetVideoPath(videoId);
            // The size counted is that of the video file alone.
            const qint64 bytes = path.isEmpty() ? 0 : QFileInfo(path).size();
            if (bytes <= 0)
                continue; // nothing on disk to win; the readiness check offers it again
            // A file that cannot go would leave its lesson without a record.
            if (!QFileInfo(QFileInfo(path).path()).isWritable()) {
                qDebug() << "video folder quota: lesson" << videoId << "kept: its folder is read-only";
                continue;
            }
            const Removal removal{videoId, row.value(QStringLiteral("title")).toString(), bytes,
                                  QDateTime::currentDateTime()};
            qDebug().noquote() << "video folder quota: removing lesson" << videoId << removal.title << "watched"
                               << row.value(QStringLiteral("watchtime")).toString() << "," << bytes << "bytes";
            // The student's own delete: record, file, companion and task.
            m_queue->DeleteTask(videoId, nullptr, true, QString());
            // Success is judged by the file being gone. If it is still there, used stays the same
            // and nothing is remembered or emitted.
            if (QFileInfo::exists(path)) {
                qDebug() << "video folder quota: lesson" << videoId << "could not be removed";
                continue;
            }
            // The folder is not scanned again; used drops by the file's size as measured before
            // the delete.
            used -= bytes;
            Remember(removal);
            removed.append(videoId);
            emit lessonRemoved(videoId, removal.title, bytes);
        }
        if (used > quota)
            qDebug() << "video folder quota: still" << used - quota << "bytes over, no other lesson may go yet";
    }
    // Lessons that seed now may go once their seeding time is over.
    if (waitForSeeding && used > quota) {
        if (m_retryTimer == -1)
            m_retryTimer = startTimer(m_retryInterval);
    } else if (m_retryTimer != -1) {
        killTimer(m_retryTimer);
        m_retryTimer = -1;
    }
    return removed;
}
