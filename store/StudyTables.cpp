#include "store/StudyTables.h"

#include "store/Database.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {
struct TableShape
{
    const char *name;
    const char *columns; // the columns the study code reads and writes
    const char *create;
};

const TableShape kTables[] = {
    {"WatchCoverage", "id ranges updated",
     "CREATE TABLE [WatchCoverage] ([id] TEXT PRIMARY KEY, [ranges] TEXT, [updated] DATETIME);"},
    {"LessonNote", "id videoid second text created",
     "CREATE TABLE [LessonNote] ([id] INTEGER PRIMARY KEY, [videoid] TEXT, [second] INTEGER, [text] TEXT, "
     "[created] DATETIME);"},
    {"LessonLoop", "videoid a b count",
     "CREATE TABLE [LessonLoop] ([videoid] TEXT PRIMARY KEY, [a] INTEGER, [b] INTEGER, [count] INTEGER);"},
    // Not a study table, but the student's own as they are: a watch record
    // whose lesson row was removed before the school had it.
    {"PendingWatchRecord", "id watchtime playtime kept",
     "CREATE TABLE [PendingWatchRecord] ([id] TEXT PRIMARY KEY, [watchtime] DATETIME, [playtime] INTEGER, "
     "[kept] DATETIME);"},
    {"StudySchema", "version", "CREATE TABLE [StudySchema] ([version] INTEGER);"},
};

const char kNoteIndex[] = "CREATE INDEX IF NOT EXISTS [LessonNote_videoid] ON [LessonNote] ([videoid]);";

QSet<QString> &checkedFiles()
{
    static QSet<QString> files;
    return files;
}

// Columns of the table, lower case; empty when it does not exist.
bool columnsOf(QSqlDatabase &db, const QString &table, QSet<QString> *columns)
{
    QSqlQuery info(db);
    if (!info.exec(QStringLiteral("PRAGMA table_info([%1]);").arg(table))) {
        qDebug() << "study tables: table_info of" << table << "failed" << info.lastError().text();
        return false;
    }
    while (info.next())
        columns->insert(info.value(1).toString().toLower());
    return true;
}

bool exec(QSqlDatabase &db, const QString &statement)
{
    QSqlQuery query(db);
    if (!query.exec(statement)) {
        qDebug() << "study tables:" << statement << "failed" << query.lastError().text();
        return false;
    }
    return true;
}

bool ensureTable(QSqlDatabase &db, const TableShape &table)
{
    const QString name = QString::fromLatin1(table.name);
    QSet<QString> present;
    if (!columnsOf(db, name, &present))
        return false;
    if (!present.isEmpty()) {
        QStringList missing;
        for (const QString &column : QString::fromLatin1(table.columns).split(QLatin1Char(' ')))
            if (!present.contains(column))
                missing << column;
        if (missing.isEmpty())
            return true;
        // What it holds stays readable beside the new table.
        const QString aside = QStringLiteral("%1-damaged-%2")
                                  .arg(name, QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")));
        qDebug() << "study tables:" << name << "lacks" << missing << "; kept as" << aside << "and made anew";
        if (!exec(db, QStringLiteral("ALTER TABLE [%1] RENAME TO [%2];").arg(name, aside)))
            return false;
    }
    return exec(db, QString::fromLatin1(table.create));
}

// A later client's version counts as current: its tables hold ours.
bool versionIsCurrent(QSqlDatabase &db)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT max([version]) FROM [StudySchema];")) || !query.next())
        return false;
    return !query.value(0).isNull() && query.value(0).toInt() >= StudyTables::kVersion;
}
} // namespace

bool StudyTables::Ensure(QSqlDatabase &db)
{
    const QString path = db.databaseName();
    // A file replaced after a damage check has no study tables yet, although
    // the old file at this path had them.
    if (checkedFiles().contains(path) && versionIsCurrent(db))
        return true;
    if (!db.transaction()) {
        qDebug() << "study tables: begin failed" << db.lastError().text();
        return false;
    }
    bool ok = true;
    for (const TableShape &table : kTables)
        ok = ok && ensureTable(db, table);
    ok = ok && exec(db, QString::fromLatin1(kNoteIndex));
    if (ok && !versionIsCurrent(db)) {
        ok = exec(db, QStringLiteral("DELETE FROM [StudySchema];"))
             && exec(db, QStringLiteral("INSERT INTO [StudySchema] ([version]) VALUES (%1);").arg(kVersion));
    }
    if (!ok || !db.commit()) {
        qDebug() << "study tables: not made in" << path << db.lastError().text();
        db.rollback();
        return false;
    }
    checkedFiles().insert(path);
    return true;
}

bool StudyTables::Open(QSqlDatabase &db)
{
    db = DefaultConnection();
    if (!OpenCurrentUserDatabase(db))
        return false;
    return Ensure(db);
}

void StudyTables::ForgetChecked()
{
    checkedFiles().clear();
}
