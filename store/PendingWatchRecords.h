#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// Watch records the school has not received yet, kept apart when their
// lesson's row goes (the student deleted the lesson, or the video folder
// made room): the row was the record's only copy, and the uploader reads
// these before the rows so that a lesson fetched and watched again later
// is never overwritten on the server by its older record.
class PendingWatchRecords
{
public:
    // Copies the row's record when it still waits to be sent. Runs in the
    // caller's transaction; the student's tables must already be in place
    // (StudyTables::Ensure before the transaction began).
    static bool KeepBeforeDelete(QSqlDatabase &db, const QString &videoId);
    // The record kept longest: id, watchtime, playtime; empty when none.
    static QVariantMap Next();
    // Drops a kept record the school has taken, unless it changed meanwhile.
    static void Forget(const QString &videoId, const QString &sentWatchtime, const QString &sentPlaytime);
    static int Count();
};
