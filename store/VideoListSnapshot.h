#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

// VideoList rows read away from the GUI thread. The store's default connection
// belongs to the GUI thread, which also opens (and on first use checks) the
// file; a worker reads the same file on a read connection of its own.
class VideoListSnapshot
{
public:
    // The current user's database file, opened on the default connection
    // (GUI thread); empty when it cannot be opened.
    static QString CurrentUserFile();

    // "select count(*) from VideoList" of the current user (GUI thread): SQLite
    // counts the table's cells without reading a row.
    static int RowCount();

    // "select <columns> from VideoList <condition>" on a connection of the
    // calling thread's own to `databaseFile`; any thread. The condition is
    // fixed statement text. False (logged) when the file does not open or the
    // statement fails.
    static bool Select(const QString &databaseFile, const QString &condition, const QStringList &columns,
                       QVariantList &rows);
};
