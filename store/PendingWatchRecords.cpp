/*
 * Keeps in PendingWatchRecord the watch records of lesson rows that are about to be deleted, until
 * the uploader has sent them. KeepBeforeDelete copies the record from VideoList inside the
 * caller's transaction. Next hands out the oldest kept record, Forget drops it once it has been
 * sent and is unchanged, and Count says how many still wait.
 */
#include "store/PendingWatchRecords.h"

#include "store/StudyTables.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

bool PendingWatchRecords::KeepBeforeDelete(QSqlDatabase &db, const QString &videoId)
{
    QSqlQuery keep(db);
    // INSERT OR REPLACE leaves one kept record per lesson, the latest. When the row is already
    // uploaded or absent, the SELECT yields nothing and nothing is written, which still returns
    // true.
    keep.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO [PendingWatchRecord] ([id], [watchtime], [playtime], [kept]) "
        "SELECT [id], [watchtime], [playtime], :kept FROM [VideoList] WHERE [id] = :id AND [uploaded] <> 'true'"));
    // The time of keeping decides the order in which Next hands records out.
    keep.bindValue(QStringLiteral(":kept"), QDateTime::currentDateTime());
    keep.bindValue(QStringLiteral(":id"), videoId);
    if (!keep.exec()) {
        qDebug() << "watch record of" << videoId << "could not be kept before its row goes"
                 << keep.lastError().text();
        return false;
    }
    if (keep.numRowsAffected() > 0)
        qDebug() << "watch record of" << videoId << "kept until the school has it";
    return true;
}

QVariantMap PendingWatchRecords::Next()
{
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return {};
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral(
            "SELECT [id], [watchtime], [playtime] FROM [PendingWatchRecord] ORDER BY [kept], [id] LIMIT 1"))) {
        qDebug() << "kept watch records: read failed" << query.lastError().text();
        return {};
    }
    if (!query.next())
        return {};
    return {{QStringLiteral("id"), query.value(0)},
            {QStringLiteral("watchtime"), query.value(1)},
            {QStringLiteral("playtime"), query.value(2)}};
}

void PendingWatchRecords::Forget(const QString &videoId, const QString &sentWatchtime, const QString &sentPlaytime)
{
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return;
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT [watchtime], [playtime] FROM [PendingWatchRecord] WHERE [id] = :id"));
    read.bindValue(QStringLiteral(":id"), videoId);
    if (!read.exec() || !read.next())
        return;
    // Compares as text with what was sent; a record replaced by a later KeepBeforeDelete differs,
    // and deleting it would lose the newer record.
    if (read.value(0).toString() != sentWatchtime || read.value(1).toString() != sentPlaytime) {
        qDebug() << "kept watch record of" << videoId << "changed in flight; it stays pending";
        return;
    }
    // Frees the read before the delete runs on the same connection.
    read.finish();
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM [PendingWatchRecord] WHERE [id] = :id"));
    remove.bindValue(QStringLiteral(":id"), videoId);
    if (!remove.exec())
        qDebug() << "kept watch record of" << videoId << "not dropped" << remove.lastError().text();
}

int PendingWatchRecords::Count()
{
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return 0;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT count(*) FROM [PendingWatchRecord]")) || !query.next())
        return 0;
    return query.value(0).toInt();
}
