#pragma once

#include <QSqlDatabase>
#include <QString>

// The one default connection that every store operation points at the file it
// needs; the shared and the user database are never open together.
QSqlDatabase DefaultConnection();

// Md5Hex(userName + "20090317").
QString UserDatabaseName(const QString &userName);
bool UserDatabaseExists(const QString &userName);

// Opens (creating tables on first use) and runs "PRAGMA synchronous = OFF;"
// on an existing user database. False when the file cannot be opened or the
// creation does not commit.
bool OpenUserDatabase(const QString &userName, QSqlDatabase &db);
bool OpenSharedDatabase(QSqlDatabase &db);

// Opens the database of application value "userName" on the default
// connection; what the record operations call first.
bool OpenCurrentUserDatabase(QSqlDatabase &db);

// Path of the shared database file.
QString SharedDatabasePath();
