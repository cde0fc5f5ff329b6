#pragma once

#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Tells whether an opened database file can be used: the file is a sound
// SQLite database (PRAGMA quick_check) and has the tables and columns the
// store reads and writes.
class DatabaseCheck
{
public:
    enum class Result {
        Sound,
        Damaged,
        // The check itself could not run (the file is busy, the disk fails):
        // nothing is known, so nothing may be moved.
        Unknown,
    };

    // Table name -> the columns the store needs in it.
    using Schema = QMap<QString, QStringList>;

    static Result Run(QSqlDatabase &db, const Schema &schema);
};
