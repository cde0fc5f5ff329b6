#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

// VideoList rows read away from the GUI thread. The store's default connection
// belongs to the GUI thread, which also opens (and on first use checks) the
// file; a worker reads the same file through a snapshot: a connection of the
// worker's own, open while the snapshot lives.
class VideoListSnapshot
{
public:
    // The current user's database file, opened on the default connection
    // (GUI thread); empty when it cannot be opened.
    static QString CurrentUserFile();

    // "select count(*) from VideoList" of the current user (GUI thread): SQLite
    // counts the table's cells without reading a row.
    static int RowCount();

    // Opens a connection of the calling thread's own to `databaseFile`.
    explicit VideoListSnapshot(const QString &databaseFile);
    ~VideoListSnapshot();
    VideoListSnapshot(const VideoListSnapshot &) = delete;
    VideoListSnapshot &operator=(const VideoListSnapshot &) = delete;

    // False (logged) when the file did not open.
    bool IsOpen() const { return m_open; }
    // For the store's "...On" reads (SelectVideosWithClassOn and the like).
    QSqlDatabase &Connection() { return m_db; }

    // "select <columns> from VideoList <condition>"; the condition is fixed
    // statement text. False (logged) when the statement fails.
    bool Select(const QString &condition, const QStringList &columns, QVariantList &rows);

private:
    QString m_name;
    QSqlDatabase m_db;
    bool m_open = false;
};
