#include "store/Database.h"

#include "core/AppPaths.h"
#include "core/AppValues.h"
#include "core/Md5Hex.h"
#include "store/ValueNames.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Any fixed name of 32 hexadecimal digits; it never changes between versions.
const char kSharedDatabaseName[] = "8d3c0f2a6b5e4d19a7c1e0f3b2d4a697.db";

const char *const kUserDatabaseStatements[] = {
    "CREATE TABLE [KeyValue] ([key] CHAR(50), [value] BLOB, CONSTRAINT [] PRIMARY KEY ([key]));",
    "CREATE TABLE [ClassList] ([id] VARCHAR(64), [title] VARCHAR(300), [parentid] VARCHAR(64), "
    "[level] INT, [complete] BOOL, [vid] VARCHAR(64), [localvid] VARCHAR(64));",
    "CREATE INDEX [parentindex] ON [ClassList] ([parentid]);",
    "CREATE INDEX [id_index] ON [ClassList] ([id]);",
    "CREATE TABLE [VideoList] ([id] VARCHAR(64), [title] VARCHAR(300), [num] INT, [classid] VARCHAR(32), "
    "[updatetime] DATETIME, [watchtime] DATETIME, [videotime] INT, [downtime] DATETIME, [playtime] INT, "
    "[url] VARCHAR(300), [status] INT, [downsize] INT64, [totalsize] INT64, [uploaded] BOOL, [seed] BLOB, "
    "[pause] BOOL, [videopath] VARCHAR(500), [picurl] VARCHAR(300), [waiting] BOOL, "
    "CONSTRAINT [] PRIMARY KEY ([id]) ON CONFLICT FAIL);",
    "CREATE INDEX [downtime_index] ON [VideoList] ([downtime]);",
    "CREATE INDEX [updatetime_index] ON [VideoList] ([updatetime]);",
    "CREATE INDEX [watchtime_index] ON [VideoList] ([watchtime]);",
    "CREATE INDEX [classid_index] ON [VideoList] ([classid]);",
};

// SQLite refuses to change the safety level inside a transaction, so this runs
// after the creation commits (and after every later open).
bool relaxSynchronous(QSqlDatabase &db)
{
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA synchronous = OFF;"))) {
        qDebug() << "PRAGMA synchronous failed" << pragma.lastError().text();
        return false;
    }
    return true;
}

bool openFile(QSqlDatabase &db, const QString &path)
{
    if (db.isOpen())
        db.close();
    db.setDatabaseName(path);
    if (!db.open()) {
        qDebug() << "cannot open database" << path << db.lastError().text();
        return false;
    }
    return true;
}

bool createTables(QSqlDatabase &db, const char *const *statements, int count)
{
    if (!db.transaction())
        qDebug() << "begin transaction failed" << db.lastError().text();
    for (int i = 0; i < count; ++i) {
        QSqlQuery query(db);
        // A failed statement is reported and creation goes on: the commit decides.
        if (!query.exec(QString::fromLatin1(statements[i])))
            qDebug() << "create statement failed" << statements[i] << query.lastError().text();
    }
    if (!db.commit()) {
        qDebug() << "commit of new database failed" << db.lastError().text();
        return false;
    }
    return true;
}
} // namespace

QSqlDatabase DefaultConnection()
{
    if (QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)))
        return QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    return QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
}

QString UserDatabaseName(const QString &userName)
{
    return Md5Hex(userName + QStringLiteral("20090317"));
}

bool UserDatabaseExists(const QString &userName)
{
    return FileExists(DataFilePath(UserDatabaseName(userName) + QStringLiteral(".db")));
}

bool OpenUserDatabase(const QString &userName, QSqlDatabase &db)
{
    const QString path = DataFilePath(UserDatabaseName(userName) + QStringLiteral(".db"));
    if (UserDatabaseExists(userName)) {
        if (!openFile(db, path))
            return false;
        relaxSynchronous(db);
        return true;
    }
    if (!openFile(db, path))
        return false;
    const bool created = createTables(db, kUserDatabaseStatements,
                                      int(sizeof kUserDatabaseStatements / sizeof kUserDatabaseStatements[0]));
    relaxSynchronous(db);
    return created;
}

QString SharedDatabasePath()
{
    return DataFilePath(QString::fromLatin1(kSharedDatabaseName));
}

bool OpenSharedDatabase(QSqlDatabase &db)
{
    const QString path = SharedDatabasePath();
    const bool existed = FileExists(path);
    if (!openFile(db, path))
        return false;
    if (existed)
        return true;
    static const char *const statements[] = {
        "CREATE TABLE [KeyValue] ([key] CHAR(32), [value] BLOB, CONSTRAINT [] PRIMARY KEY ([key]));"};
    return createTables(db, statements, 1);
}

bool OpenCurrentUserDatabase(QSqlDatabase &db)
{
    return OpenUserDatabase(AppValue(ValueNames::kUserName).toString(), db);
}
