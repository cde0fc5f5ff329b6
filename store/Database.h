#pragma once

#include <QSqlDatabase>
#include <QString>

// The one default connection that every store operation points at the file it
// needs; the shared and the user database are never open together.
QSqlDatabase DefaultConnection();

// Md5Hex(userName + "20090317").
QString UserDatabaseName(const QString &userName);
bool UserDatabaseExists(const QString &userName);

// Opens the file, creating it (mode 0600, all tables in one transaction) when
// it does not exist; a creation that fails removes the file again. The first
// open of a file in a process checks it (DatabaseCheck): a damaged file is
// moved aside under a name with the time, a fresh one is created and the reset
// is recorded in DatabaseResetNotices. User databases then run with a
// write-ahead log synced at every commit. False when no usable file could be
// opened.
bool OpenUserDatabase(const QString &userName, QSqlDatabase &db);
bool OpenSharedDatabase(QSqlDatabase &db);

// The next open of each file checks it again (a file another program may have
// changed meanwhile).
void ForgetCheckedDatabases();

// Opens the database of application value "userName" on the default
// connection; what the record operations call first.
bool OpenCurrentUserDatabase(QSqlDatabase &db);
// Where that database lives, without opening it.
QString CurrentUserDatabasePath();

// Path of the shared database file.
QString SharedDatabasePath();
