/*
 * Queues the lessons that follow the one being played, behind the student's own downloads, and
 * remembers them across runs. LessonStarted fills m_pending via NextLessons. Feed, run at once and
 * then on the timer, moves one pending lesson per call into m_handed and the queue. While a lesson
 * the student queued waits for a slot, Feed pauses handed lessons into m_yielded instead, and
 * later resumes them one per call. m_handed is saved as a user value so the constructor can pick
 * up lessons that did not finish.
 */
#include "download/FetchAhead.h"

#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "store/Database.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimerEvent>

namespace {
// Used when the fetch-ahead setting is not set at all; a set value of zero or less turns the
// feature off.
constexpr int kDefaultLessons = 2;

// Returns an empty map when the video has no row, which Feed reads as "not queued".
QVariantMap videoRow(const QString &videoId)
{
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"),
                 {QStringLiteral("status"), QStringLiteral("pause"), QStringLiteral("waiting")}, rows,
                 {{QStringLiteral(":id"), videoId}});
    return rows.value(0).toMap();
}

// Only these three statuses count as still downloading; a handed lesson with any other status is
// dropped by Feed.
bool isUnfinished(const QVariantMap &row)
{
    const int status = row.value(QStringLiteral("status")).toInt();
    return status == VideoStatus::Queued || status == VideoStatus::RecordReceived
           || status == VideoStatus::Downloading;
}
} // namespace

FetchAhead::FetchAhead(DownloadQueue *queue, QObject *parent)
    : QObject(parent)
    , m_queue(queue)
{
    // Lessons queued ahead in an earlier run are still behind the student's.
    const QStringList stored = UserValue(ValueNames::kFetchAheadVideos).toStringList();
    for (const QString &videoId : stored) {
        if (isUnfinished(videoRow(videoId)))
            m_handed.append(videoId);
    }
    // Writes back only when a stored lesson was dropped, so an unchanged list costs no write.
    if (m_handed != stored)
        Remember();
    // A lesson removed from the queue is forgotten here and is not re-fed.
    connect(m_queue, &DownloadQueue::removeItem, this, &FetchAhead::Forget);
    if (!m_handed.isEmpty())
        StartTimer();
}

QStringList FetchAhead::NextLessons(const QString &videoId, int count)
{
    QStringList next;
    if (count <= 0 || videoId.isEmpty())
        return next;
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    // The lesson's leaf in the catalogue: the one naming the video, else
    // the class its row was filed under.
    QSqlQuery leaf(db);
    // The first branch wins when both match, so a leaf naming the video comes before the class of
    // its row.
    leaf.prepare(QStringLiteral("select id, parentid from ClassList where vid = :vid union all "
                                "select ClassList.id, ClassList.parentid from ClassList, VideoList "
                                "where VideoList.id = :vid2 and ClassList.id = VideoList.classid limit 1"));
    leaf.bindValue(QStringLiteral(":vid"), videoId);
    leaf.bindValue(QStringLiteral(":vid2"), videoId);
    if (!leaf.exec() || !leaf.next()) {
        qDebug() << "fetch ahead: lesson" << videoId << "not in the catalogue" << leaf.lastError().text();
        return next;
    }
    const QString leafId = leaf.value(0).toString();
    QSqlQuery siblings(db);
    // The catalogue's rows stand in the school's order.
    siblings.prepare(QStringLiteral("select ClassList.id, ClassList.vid, ClassList.title, VideoList.id "
                                    "from ClassList left join VideoList on VideoList.id = ClassList.vid "
                                    "where ClassList.parentid = :parent order by ClassList.rowid"));
    siblings.bindValue(QStringLiteral(":parent"), leaf.value(1).toString());
    if (!siblings.exec()) {
        qDebug() << "fetch ahead: siblings of" << leafId << "unreadable" << siblings.lastError().text();
        return next;
    }
    // Siblings before the leaf and the leaf itself are skipped. For example, with siblings leaf, b
    // (no row), c (has a row), d and count 2, the result is [b, d].
    bool after = false;
    while (siblings.next() && next.size() < count) {
        if (!after) {
            after = siblings.value(0).toString() == leafId;
            continue;
        }
        const QString vid = siblings.value(1).toString();
        // A non-null VideoList id means the lesson already has a row and is queued or downloaded.
        if (vid.isEmpty() || vid == videoId || !siblings.value(3).isNull())
            continue;
        next.append(vid);
    }
    return next;
}

// Handed lessons come first, then pending ones in feed order.
QStringList FetchAhead::AheadLessons() const
{
    return m_handed + m_pending;
}

void FetchAhead::SetInterval(int milliseconds)
{
    // Sets a 50 ms floor and restarts only a running timer, so a stopped timer stays stopped.
    m_interval = qMax(50, milliseconds);
    if (m_timer != -1) {
        killTimer(m_timer);
        m_timer = -1;
        StartTimer();
    }
}

void FetchAhead::LessonStarted(const QString &videoId)
{
    const QVariant setting = AppValue(ValueNames::kFetchAheadLessons);
    const int count = setting.isValid() ? setting.toInt() : kDefaultLessons;
    if (count <= 0)
        return;
    const QStringList next = NextLessons(videoId, count);
    QSqlDatabase db = DefaultConnection();
    for (const QString &lesson : next) {
        // Skips lessons already pending or handed, so playing the same lesson twice queues nothing
        // new.
        if (m_pending.contains(lesson) || m_handed.contains(lesson))
            continue;
        QSqlQuery title(db);
        title.prepare(QStringLiteral("select title from ClassList where vid = :vid limit 1"));
        title.bindValue(QStringLiteral(":vid"), lesson);
        // Falls back to the video id when the catalogue has no title.
        m_titles.insert(lesson, title.exec() && title.next() ? title.value(0).toString() : lesson);
        m_pending.append(lesson);
    }
    if (!next.isEmpty())
        qDebug() << "fetch ahead after" << videoId << ":" << next;
    Feed();
    StartTimer();
}

void FetchAhead::Feed()
{
    // Finished or deleted lessons are no longer ahead of anything.
    for (const QString &videoId : QStringList(m_handed)) {
        const QVariantMap row = videoRow(videoId);
        if (!isUnfinished(row))
            Forget(videoId);
        // The student paused or resumed it: it is the student's now.
        else if (m_yielded.contains(videoId) && row.value(QStringLiteral("pause")).toString() != QLatin1String("true"))
            m_yielded.remove(videoId);
    }

    QVariantList waiting;
    SelectVideos(QStringLiteral("where waiting = 'true'"), {QStringLiteral("id")}, waiting);
    bool studentWaits = false;
    for (const QVariant &row : waiting) {
        const QString videoId = row.toMap().value(QStringLiteral("id")).toString();
        // Lessons this object handed may be waiting too; only other waiting lessons take slots
        // back.
        if (!m_handed.contains(videoId))
            studentWaits = true;
    }
    if (studentWaits) {
        // Give the slots back: a running lesson ahead pauses, and the queue
        // hands its slot to the waiting one.
        for (const QString &videoId : m_handed) {
            const QVariantMap row = videoRow(videoId);
            if (m_yielded.contains(videoId) || !m_queue->HasLibraryTask(videoId)
                || row.value(QStringLiteral("pause")).toString() == QLatin1String("true")
                || row.value(QStringLiteral("waiting")).toString() == QLatin1String("true"))
                continue;
            qDebug() << "fetch ahead: lesson" << videoId << "yields its slot to the student's own";
            m_yielded.insert(videoId);
            m_queue->Pause(videoId);
        }
        // Nothing new is fed or resumed while the student waits.
        return;
    }
    if (m_queue->IsQueueFull(QString()))
        return;
    // A lesson of the student's between its slot and its task (its record or
    // seed still on the way) is not counted by the queue yet: the slot that
    // looks free is its own.
    QVariantList starting;
    const QString startingCondition = QStringLiteral("where (status = %1 or status = %2)"
                                                     " and ifnull(waiting, '') <> 'true' and ifnull(pause, '') <> 'true'")
                                          .arg(VideoStatus::Queued)
                                          .arg(VideoStatus::RecordReceived);
    SelectVideos(startingCondition, {QStringLiteral("id")}, starting);
    for (const QVariant &row : starting) {
        const QString videoId = row.toMap().value(QStringLiteral("id")).toString();
        // A student lesson that has no task yet owns the slot that looks free, so nothing is fed
        // this round.
        if (!m_handed.contains(videoId) && !m_queue->HasLibraryTask(videoId))
            return;
    }
    // Yielded lessons resume before new ones start, one per call; QSet order decides which one.
    if (!m_yielded.isEmpty()) {
        const QString videoId = *m_yielded.constBegin();
        m_yielded.remove(videoId);
        m_queue->Resume(videoId, true);
        return;
    }
    if (m_pending.isEmpty()) {
        // The timer keeps running while lessons are handed, because Feed must still notice when
        // they finish.
        if (m_handed.isEmpty() && m_timer != -1) {
            killTimer(m_timer);
            m_timer = -1;
        }
        return;
    }
    // Only one lesson is handed per call, so the queue's fullness is checked again before the
    // next.
    const QString videoId = m_pending.takeFirst();
    if (!videoRow(videoId).isEmpty()) {
        // Queued by the student meanwhile.
        m_titles.remove(videoId);
        return;
    }
    qDebug() << "fetch ahead: queueing lesson" << videoId;
    m_handed.append(videoId);
    // Saved before AddDownload, so a restart finds the lesson even if the queue's row shows up
    // later.
    Remember();
    m_queue->AddDownload(videoId, m_titles.take(videoId));
}

void FetchAhead::timerEvent(QTimerEvent *event)
{
    // Other timers go to QObject.
    if (event->timerId() == m_timer)
        Feed();
    else
        QObject::timerEvent(event);
}

void FetchAhead::Forget(const QString &videoId)
{
    m_yielded.remove(videoId);
    m_pending.removeAll(videoId);
    // Persists only when a handed lesson was actually removed.
    if (m_handed.removeAll(videoId) > 0)
        Remember();
}

void FetchAhead::Remember()
{
    SetUserValue(ValueNames::kFetchAheadVideos, m_handed);
}

void FetchAhead::StartTimer()
{
    // Does nothing when the timer already runs, so repeated calls never start a second timer.
    if (m_timer == -1)
        m_timer = startTimer(m_interval);
}
