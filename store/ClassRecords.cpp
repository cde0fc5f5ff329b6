/*
 * Reads and rewrites the ClassList catalogue tree in the current user's database, and each
 * function opens the default connection first. Classes link to their parents through parentid, and
 * leaves link to a VideoList row through vid. The tree walks keep a visited set and log and stop
 * on a repeat instead of looping. Query failures are logged, and the results they leave can be
 * partial.
 */
#include "store/ClassRecords.h"

#include "store/Database.h"
#include "store/ScriptConversions.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// Searches depth-first: an inner class is unwatched when any child is. A leaf is unwatched when
// its joined VideoList row has playtime 0 or when no such row exists. The visited set is shared
// across the whole walk, so a class reached a second time counts as watched.
bool hasUnwatched(QSqlDatabase &db, const QString &classId, QSet<QString> &visited)
{
    if (visited.contains(classId)) {
        qDebug() << "HasUnwatchedLesson: catalogue cycle at" << classId;
        return false;
    }
    visited.insert(classId);

    QSqlQuery children(db);
    children.prepare(QStringLiteral("select id from ClassList where parentid =:parentid"));
    children.bindValue(QStringLiteral(":parentid"), classId);
    if (!children.exec())
        qDebug() << "HasUnwatchedLesson children failed" << children.lastError().text();
    QStringList childIds;
    while (children.next())
        childIds.append(children.value(0).toString());
    // Child ids are collected and the query is finished before recursing, so no result set stays
    // open while nested queries run on the same connection.
    children.finish();

    if (!childIds.isEmpty()) {
        for (const QString &child : childIds) {
            if (hasUnwatched(db, child, visited))
                return true;
        }
        return false;
    }

    QSqlQuery leaf(db);
    leaf.prepare(QStringLiteral("select VideoList.playtime from ClassList, VideoList "
                                "where ClassList.id = :id and ClassList.vid = VideoList.id;"));
    leaf.bindValue(QStringLiteral(":id"), classId);
    if (!leaf.exec())
        qDebug() << "HasUnwatchedLesson leaf failed" << leaf.lastError().text();
    if (leaf.next())
        return leaf.value(0).toInt() == 0;
    return true;
}
} // namespace

void SaveClassList(const QJsonValue &data)
{
    if (!data.isArray()) {
        qDebug() << "SaveClassList: Data is not an array; catalogue kept";
        return;
    }
    // The delete and all the inserts run inside one transaction that is committed at the end.
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    if (!db.transaction())
        qDebug() << "SaveClassList: begin failed" << db.lastError().text();
    QSqlQuery remove(db);
    if (!remove.exec(QStringLiteral("delete from ClassList")))
        qDebug() << "SaveClassList: delete failed" << remove.lastError().text();

    // Prepared once and re-bound for every element; a failed insert is logged and the loop goes on
    // with the next node.
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("insert into ClassList (id,title,parentid,level,complete,vid) "
                                  "values (:id,:title,:parentid,:level,:complete,:vid)"));
    const QJsonArray array = data.toArray();
    for (const QJsonValue &element : array) {
        const QJsonObject node = element.toObject();
        insert.bindValue(QStringLiteral(":id"), JsonToText(node.value(QStringLiteral("TP_ID"))));
        // The server's names are crossed: the title travels as TP_TYPE, the level as Tp_Name.
        insert.bindValue(QStringLiteral(":title"), JsonToText(node.value(QStringLiteral("TP_TYPE"))));
        insert.bindValue(QStringLiteral(":parentid"), JsonToText(node.value(QStringLiteral("FTP_ID"))));
        insert.bindValue(QStringLiteral(":level"), JsonToInt32(node.value(QStringLiteral("Tp_Name"))));
        // Stored as the text "true" or "false", not as a number.
        insert.bindValue(QStringLiteral(":complete"),
                         JsonToBool(node.value(QStringLiteral("TP_IsComplete"))) ? QStringLiteral("true")
                                                                                 : QStringLiteral("false"));
        insert.bindValue(QStringLiteral(":vid"), JsonToText(node.value(QStringLiteral("Vid"))));
        if (!insert.exec())
            qDebug() << "SaveClassList: insert failed" << insert.lastError().text();
    }
    if (!db.commit())
        qDebug() << "SaveClassList: commit failed" << db.lastError().text();
}

void ClassChildren(const QString &parentId, QVariantList &list)
{
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select * from ClassList where parentid = :parentid"));
    query.bindValue(QStringLiteral(":parentid"), parentId);
    if (!query.exec()) {
        qDebug() << "ClassChildren failed" << query.lastError().text();
        return;
    }
    while (query.next()) {
        const QSqlRecord row = query.record();
        QVariantMap node;
        // Only these six columns are copied, each under its own column name.
        for (const char *column : {"id", "title", "parentid", "level", "complete", "vid"})
            node.insert(QLatin1String(column), row.value(QLatin1String(column)));
        list.append(node);
    }
}

void ClassAncestors(const QString &classId, QStringList &list)
{
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSqlQuery query(db);
    query.prepare(QStringLiteral("select * from ClassList where id = :id"));
    QSet<QString> visited;
    // Each pass looks up the current id and prepends its parent. Example: rows 7→3 and 3→0 with no
    // row for 0 give [0, 3], ending when 0 is not found.
    QString current = classId;
    while (!visited.contains(current)) {
        visited.insert(current);
        query.bindValue(QStringLiteral(":id"), current);
        if (!query.exec()) {
            qDebug() << "ClassAncestors failed" << query.lastError().text();
            return;
        }
        if (!query.next())
            return;
        current = query.value(QStringLiteral("parentid")).toString();
        list.prepend(current);
        // Finishing releases the result, so the same prepared query can run again with the next
        // id.
        query.finish();
    }
    // Reached only when an id repeats, that is, when the parent chain loops; the list keeps what
    // was gathered.
    qDebug() << "ClassAncestors: catalogue cycle at" << current;
}

bool HasUnwatchedLesson(const QString &classId)
{
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSet<QString> visited;
    return hasUnwatched(db, classId, visited);
}

void RecentClasses(QVariantList &list)
{
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSqlQuery query(db);
    // The five are chosen before the join drops classes missing from the catalogue.
    if (!query.exec(QStringLiteral(
            "select ClassList.[id],ClassList.[title] from (select max(watchtime) as maxtime,classid "
            "from VideoList group by classid order by maxtime desc limit 5) as TableTemp left join "
            "ClassList where TableTemp.[classid] = ClassList.[id];"))) {
        qDebug() << "RecentClasses failed" << query.lastError().text();
        return;
    }
    while (query.next()) {
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), query.value(0));
        entry.insert(QStringLiteral("title"), query.value(1));
        list.append(entry);
    }
}
