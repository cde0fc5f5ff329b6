#include "store/Database.h"

#include "core/AppPaths.h"
#include "core/AppValues.h"
#include "core/Md5Hex.h"
#include "store/BackgroundRowWrites.h"
#include "store/DatabaseCheck.h"
#include "store/DatabaseFile.h"
#include "store/DatabaseResetNotices.h"
#include "store/ValueNames.h"

#include <QDebug>
#include <QFileInfo>
#include <QSet>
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

// The user's file takes a watch position every few seconds. A write-ahead
// log with a full sync on commit keeps every committed position through a
// killed client and a power cut alike, and costs a few milliseconds a commit;
// the log goes away when the last connection closes, so a killed client
// leaves nothing beside the file once it is opened again. SQLite refuses to
// change either setting inside a transaction, so this runs after the creation
// commits (and after every later open).
bool applyWriteAheadLog(QSqlDatabase &db)
{
    QSqlQuery pragma(db);
    if (!pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL;")) || !pragma.next()
        || pragma.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        // The rollback journal still keeps commits whole; only the log's
        // clean-up and speed are lost.
        qDebug() << "write-ahead log refused; the rollback journal stays" << pragma.lastError().text();
    }
    if (!pragma.exec(QStringLiteral("PRAGMA synchronous = FULL;"))) {
        qDebug() << "PRAGMA synchronous failed" << pragma.lastError().text();
        return false;
    }
    return true;
}

const char *const kSharedDatabaseStatements[] = {
    "CREATE TABLE [KeyValue] ([key] CHAR(32), [value] BLOB, CONSTRAINT [] PRIMARY KEY ([key]));"};

const DatabaseCheck::Schema &sharedSchema()
{
    static const DatabaseCheck::Schema schema{{QStringLiteral("KeyValue"), {QStringLiteral("key"), QStringLiteral("value")}}};
    return schema;
}

const DatabaseCheck::Schema &userSchema()
{
    static const DatabaseCheck::Schema schema{
        {QStringLiteral("KeyValue"), {QStringLiteral("key"), QStringLiteral("value")}},
        {QStringLiteral("ClassList"),
         QStringLiteral("id title parentid level complete vid").split(QLatin1Char(' '))},
        {QStringLiteral("VideoList"),
         QStringLiteral("id title num classid updatetime watchtime videotime downtime playtime url status downsize "
                        "totalsize uploaded seed pause videopath picurl waiting")
             .split(QLatin1Char(' '))},
    };
    return schema;
}

// Files found sound in this process: the check reads the whole file, and
// every store operation opens its file anew.
QSet<QString> &checkedFiles()
{
    static QSet<QString> files;
    return files;
}

struct DatabaseKind
{
    const DatabaseCheck::Schema &schema;
    const char *const *statements;
    int statementCount;
    bool writeAheadLog;
    QString userName; // empty: the shared database
};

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

// Every statement must succeed: a file missing one of its tables would be
// taken for a finished database at the next open.
bool createTables(QSqlDatabase &db, const char *const *statements, int count)
{
    if (!db.transaction()) {
        qDebug() << "begin transaction failed" << db.lastError().text();
        return false;
    }
    bool complete = true;
    for (int i = 0; i < count; ++i) {
        QSqlQuery query(db);
        // A failed statement is reported and creation goes on, so the log shows every one.
        if (!query.exec(QString::fromLatin1(statements[i]))) {
            qDebug() << "create statement failed" << statements[i] << query.lastError().text();
            complete = false;
        }
    }
    if (!complete) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        qDebug() << "commit of new database failed" << db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

bool createDatabase(QSqlDatabase &db, const QString &path, const DatabaseKind &kind)
{
    if (!DatabaseFile::CreatePrivate(path))
        return false;
    bool created = openFile(db, path);
    if (created) {
        created = createTables(db, kind.statements, kind.statementCount);
        if (created && kind.writeAheadLog)
            applyWriteAheadLog(db);
    }
    if (!created) {
        // A half-made file would be opened without its tables from now on.
        db.close();
        DatabaseFile::Remove(path);
        qDebug() << "creation of" << path << "failed; the file is removed so that the next open creates it again";
        return false;
    }
    checkedFiles().insert(path);
    return true;
}

bool replaceDamaged(QSqlDatabase &db, const QString &path, const DatabaseKind &kind)
{
    db.close();
    checkedFiles().remove(path);
    const QString keptAs = DatabaseFile::MoveAside(path);
    if (keptAs.isEmpty())
        return false;
    qDebug() << "damaged database" << path << "kept as" << keptAs << "; a fresh one is created";
    if (!createDatabase(db, path, kind))
        return false;
    DatabaseResetNotices::Instance()->Add({kind.userName, keptAs});
    return true;
}

bool openDatabase(QSqlDatabase &db, const QString &path, const DatabaseKind &kind)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return createDatabase(db, path, kind);
    if (info.isDir()) {
        qDebug() << "a folder is where the database" << path << "belongs";
        return replaceDamaged(db, path, kind);
    }
    DatabaseFile::Tighten(path);
    if (!openFile(db, path))
        return false;
    if (!checkedFiles().contains(path)) {
        switch (DatabaseCheck::Run(db, kind.schema)) {
        case DatabaseCheck::Result::Sound: checkedFiles().insert(path); break;
        case DatabaseCheck::Result::Damaged: return replaceDamaged(db, path, kind);
        case DatabaseCheck::Result::Unknown: qDebug() << "database" << path << "not checked this time"; break;
        }
    }
    if (kind.writeAheadLog)
        applyWriteAheadLog(db);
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

namespace {
QString userDatabasePath(const QString &userName)
{
    return DataFilePath(UserDatabaseName(userName) + QStringLiteral(".db"));
}
} // namespace

bool UserDatabaseExists(const QString &userName)
{
    return FileExists(userDatabasePath(userName));
}

bool OpenUserDatabase(const QString &userName, QSqlDatabase &db)
{
    // A batch written behind the GUI must end before anyone reads or writes rows.
    BackgroundRowWrites::WaitForAll();
    const QString path = userDatabasePath(userName);
    const DatabaseKind kind{userSchema(), kUserDatabaseStatements,
                            int(sizeof kUserDatabaseStatements / sizeof kUserDatabaseStatements[0]), true, userName};
    return openDatabase(db, path, kind);
}

QString SharedDatabasePath()
{
    return DataFilePath(QString::fromLatin1(kSharedDatabaseName));
}

bool OpenSharedDatabase(QSqlDatabase &db)
{
    const DatabaseKind kind{sharedSchema(), kSharedDatabaseStatements, 1, false, QString()};
    return openDatabase(db, SharedDatabasePath(), kind);
}

void ForgetCheckedDatabases()
{
    checkedFiles().clear();
}

bool OpenCurrentUserDatabase(QSqlDatabase &db)
{
    return OpenUserDatabase(AppValue(ValueNames::kUserName).toString(), db);
}

QString CurrentUserDatabasePath()
{
    return userDatabasePath(AppValue(ValueNames::kUserName).toString());
}
