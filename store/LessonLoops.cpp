/*
 * Reads, writes and deletes the one LessonLoop row a lesson may have. Each call opens the study
 * tables through StudyTables::Open and returns an invalid loop or false when the open or the query
 * fails. Read fits stored values into int range and the lesson's length, and Write stores only
 * loops that IsValid accepts.
 */
#include "store/LessonLoops.h"

#include "store/StudyLog.h"
#include "store/StudyTables.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

LessonLoop LessonLoops::Read(const QString &videoId, int length)
{
    LessonLoop loop;
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return loop;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT [a], [b], [count] FROM [LessonLoop] WHERE [videoid] = :videoid;"));
    query.bindValue(QStringLiteral(":videoid"), videoId);
    if (!query.exec()) {
        qDebug() << "LessonLoop: read of" << videoId << "failed" << query.lastError().text();
        return loop;
    }
    if (!query.next())
        return loop;
    bool okA = false;
    bool okB = false;
    bool okCount = false;
    const qint64 a = query.value(0).toLongLong(&okA);
    const qint64 b = query.value(1).toLongLong(&okB);
    const qint64 count = query.value(2).toLongLong(&okCount);
    // Logs the raw stored values only when StudyLog::FirstTime returns true for the key
    // loop:<videoId>.
    const auto logOnce = [&videoId, &query](const char *what) {
        if (StudyLog::FirstTime(QStringLiteral("loop:") + videoId))
            qDebug() << "LessonLoop: loop of" << videoId << what << query.value(0).toString()
                     << query.value(1).toString() << query.value(2).toString();
    };
    const qint64 from = qMin(a, b);
    const qint64 to = qMax(a, b);
    // The ends are ordered first. With a=90 and b=30 this gives from=30 and to=90, which passes as
    // repaired. a=b=30 is refused, and so is a to of 90 when length is 60. The INT_MAX bound keeps
    // the later int casts in range.
    if (!okA || !okB || from < 0 || from == to || to > INT_MAX || (length > 0 && to > length)) {
        logOnce("refused:");
        return loop;
    }
    if (a > b || !okCount || count < 0 || count > INT_MAX)
        logOnce("repaired:");
    loop.videoId = videoId;
    loop.a = int(from);
    loop.b = int(to);
    // A count that does not convert, or lies outside 0..INT_MAX, becomes 0.
    loop.count = okCount && count >= 0 && count <= INT_MAX ? int(count) : 0;
    return loop;
}

bool LessonLoops::Write(const LessonLoop &loop)
{
    // IsValid demands a video id, 0 <= a < b and count >= 0; Write does not check the lesson
    // length.
    if (!loop.IsValid()) {
        qDebug() << "LessonLoop: refused" << loop.videoId << loop.a << loop.b << loop.count;
        return false;
    }
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT OR REPLACE INTO [LessonLoop] ([videoid], [a], [b], [count]) "
                                 "VALUES (:videoid, :a, :b, :count);"));
    query.bindValue(QStringLiteral(":videoid"), loop.videoId);
    query.bindValue(QStringLiteral(":a"), loop.a);
    query.bindValue(QStringLiteral(":b"), loop.b);
    query.bindValue(QStringLiteral(":count"), loop.count);
    if (!query.exec()) {
        qDebug() << "LessonLoop: write of" << loop.videoId << "failed" << query.lastError().text();
        return false;
    }
    return true;
}

bool LessonLoops::Clear(const QString &videoId)
{
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM [LessonLoop] WHERE [videoid] = :videoid;"));
    query.bindValue(QStringLiteral(":videoid"), videoId);
    if (!query.exec()) {
        qDebug() << "LessonLoop: clear of" << videoId << "failed" << query.lastError().text();
        return false;
    }
    // Deleting a loop that is not there still succeeds and returns true.
    return true;
}
