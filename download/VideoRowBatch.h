#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// Several VideoList writes in one transaction on the current user's database:
// opens the database and begins at construction, and commits in Commit (or
// rolls back when dropped without). UpdateVideo itself cannot be used inside:
// it opens the database again, which ends the transaction.
class VideoRowBatch
{
public:
    VideoRowBatch();
    ~VideoRowBatch();
    VideoRowBatch(const VideoRowBatch &) = delete;
    VideoRowBatch &operator=(const VideoRowBatch &) = delete;

    // Updates the row's columns from the map, or inserts the row when it is
    // missing and insertIfMissing is true.
    void Save(const QString &videoId, const QVariantMap &properties, bool insertIfMissing = false);
    // The same values on every listed row that exists (a batch pause or
    // resume): a few statements, not two per row.
    void SaveAlike(const QStringList &videoIds, const QVariantMap &properties);
    // "delete from VideoList where id = :id"; false (logged) on failure.
    bool DeleteRow(const QString &videoId);
    // Logs the database's error and gives false when the commit fails.
    bool Commit();

private:
    QSqlDatabase m_db;
    bool m_open = false;
};
