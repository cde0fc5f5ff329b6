/*
 * Saves a player position: the lesson row's columns and the played seconds go into one transaction
 * on a connection opened by StudyTables::Open when that works, and otherwise each through its own
 * store call. writeApart is the fallback for every branch that cannot use the transaction, and it
 * writes the row first, so the place reached is stored even when the seconds are not. The result
 * tells only whether the played seconds were stored.
 */
#include "store/WatchPositionSave.h"

#include "store/Database.h"
#include "store/StudyTables.h"
#include "store/VideoRecords.h"
#include "store/WatchCoverageTable.h"

#include <QDebug>
#include <QSqlError>

namespace {
bool writeApart(const QString &videoId, const QVariantMap &columns, const CoverageRanges &played)
{
    // The row write's own result is not checked; the return value follows only the played seconds.
    UpdateVideo(videoId, columns, false);
    if (played.IsEmpty())
        return true;
    if (WatchCoverageTable::AddPlayed(videoId, played))
        return true;
    qDebug() << "WatchPositionSave: the played seconds of" << videoId << "are lost:" << played.ToText();
    return false;
}
} // namespace

bool WatchPositionSave::Write(const QString &videoId, const QVariantMap &columns, const CoverageRanges &played)
{
    // With no video id nothing is written, and the save counts as a success only when no seconds
    // would be lost.
    if (videoId.isEmpty())
        return played.IsEmpty();
    if (played.IsEmpty())
        return writeApart(videoId, columns, played);
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return writeApart(videoId, columns, played);
    if (!db.transaction()) {
        qDebug() << "WatchPositionSave: begin failed" << db.lastError().text();
        return writeApart(videoId, columns, played);
    }
    if (WriteVideoRow(db, videoId, columns, false) && WatchCoverageTable::AddPlayed(db, videoId, played)
        && db.commit())
        return true;
    qDebug() << "WatchPositionSave: one write of" << videoId << "failed" << db.lastError().text()
             << "; row and played seconds written apart";
    // The rollback discards whatever the transaction had written, so the separate writes below
    // start from the stored state.
    db.rollback();
    return writeApart(videoId, columns, played);
}
