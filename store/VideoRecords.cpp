/*
 * Reads and writes VideoList rows, either on the default connection after OpenCurrentUserDatabase
 * or on a connection the caller passes in (the "...On" variants). Selects build statement text
 * from the caller's column list and condition, bind named values converted by storedForm, and
 * append each result row as a map from field name to value. Writes first pass the keys through
 * writableColumns, so only names from VideoColumns ever become statement text. WriteVideoRow
 * checks whether the row exists and then updates or inserts it, while WriteVideoRowsAlike sends
 * one update per chunk of ids. VideoFolderPath follows ClassList parent links to build a relative
 * folder from sanitized titles.
 */
#include "store/VideoRecords.h"

#include "store/Database.h"
#include "store/VideoStatus.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {
// What the rows hold: booleans as text, date-times as ISO text to the second.
QVariant storedForm(const QVariant &value)
{
    // Fixed-width ISO text lets text comparisons in conditions order date-times correctly;
    // milliseconds and zone are dropped, and other types pass unchanged.
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    default:
        return value;
    }
}

bool isColumn(const QString &name)
{
    // Built once on first call from VideoColumns, so adding a name there makes it writable;
    // function-local static initialisation is thread-safe.
    static const QSet<QString> columns(VideoColumns().begin(), VideoColumns().end());
    return columns.contains(name);
}

void bindAll(QSqlQuery &query, const QVariantMap &bindings)
{
    // Keys are placeholder names as written in the statement, such as ":videoId"; a bool value is
    // bound as "true"/"false", so it compares against the stored text.
    for (auto it = bindings.constBegin(); it != bindings.constEnd(); ++it)
        query.bindValue(it.key(), storedForm(it.value()));
}

void collectRows(QSqlQuery &query, QVariantList &list)
{
    // Field names are read once from the result record, so each row map is keyed by column name or
    // alias (such as "classtitle"). Rows are appended and the list is never cleared.
    const QSqlRecord record = query.record();
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    while (query.next()) {
        QVariantMap map;
        for (int i = 0; i < names.size(); ++i)
            map.insert(names.at(i), query.value(i));
        list.append(map);
    }
}

bool runSelectOn(QSqlDatabase &db, const QString &statement, const QVariantMap &bindings, QVariantList &list)
{
    // Prepare and exec failures are logged with the statement and return false; rows are collected
    // only after a successful exec.
    QSqlQuery query(db);
    // Rows are read once, front to back: no cache of every row besides the list.
    query.setForwardOnly(true);
    if (!query.prepare(statement)) {
        qDebug() << "select failed" << statement << query.lastError().text();
        return false;
    }
    bindAll(query, bindings);
    if (!query.exec()) {
        qDebug() << "select failed" << statement << query.lastError().text();
        return false;
    }
    collectRows(query, list);
    return true;
}

// Keys become statement text, so only known column names may pass; the
// identifier is never written.
QVariantMap writableColumns(const QVariantMap &properties)
{
    // Example: {"id": x, "title": "t", "foo": 1} yields {"title": "t"}; "id" is dropped without a
    // log line, "foo" with one.
    QVariantMap columns;
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it) {
        if (isColumn(it.key()) && it.key() != QLatin1String("id"))
            columns.insert(it.key(), it.value());
        else if (it.key() != QLatin1String("id"))
            qDebug() << "UpdateVideo: not a VideoList column, dropped" << it.key();
    }
    return columns;
}

QString plainStatement(const QString &condition, const QStringList &columns)
{
    // Column names are joined as given and not checked, so callers pass fixed names;
    // ({"id","title"}, "where status = 6") gives "select id,title from VideoList where status =
    // 6".
    return QStringLiteral("select ") + columns.join(QLatin1Char(',')) + QStringLiteral(" from VideoList ") + condition;
}

bool runSelect(const QString &statement, const QVariantMap &bindings, QVariantList &list)
{
    // The open result is not checked here; the select's success comes from runSelectOn alone.
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    return runSelectOn(db, statement, bindings, list);
}

QString withClassStatement(const QString &condition, const QStringList &columns)
{
    // Each column is qualified with "VideoList." so names that ClassList also has, such as id,
    // resolve to the video table; {"id","classid"} gives "select
    // VideoList.id,VideoList.classid,ClassList.[title] as classtitle from VideoList,ClassList
    // <condition>", a cross product unless the condition joins.
    QString statement = QStringLiteral("select ");
    for (const QString &column : columns)
        statement += QStringLiteral("VideoList.") + column + QLatin1Char(',');
    statement += QStringLiteral("ClassList.[title] as classtitle from VideoList,ClassList ") + condition;
    return statement;
}

bool countOf(QSqlDatabase &db, const QString &statement, int &count)
{
    // Zeroed first so that a failed query leaves 0 rather than the caller's old value.
    count = 0;
    QSqlQuery query(db);
    if (!query.exec(statement) || !query.next()) {
        qDebug() << "count failed" << statement << query.lastError().text();
        return false;
    }
    count = query.value(0).toInt();
    return true;
}
} // namespace

const QStringList &VideoColumns()
{
    static const QStringList columns = {
        QStringLiteral("id"),        QStringLiteral("title"),    QStringLiteral("num"),
        QStringLiteral("classid"),   QStringLiteral("updatetime"), QStringLiteral("watchtime"),
        QStringLiteral("videotime"), QStringLiteral("downtime"), QStringLiteral("playtime"),
        QStringLiteral("url"),       QStringLiteral("status"),   QStringLiteral("downsize"),
        QStringLiteral("totalsize"), QStringLiteral("uploaded"), QStringLiteral("seed"),
        QStringLiteral("pause"),     QStringLiteral("videopath"), QStringLiteral("picurl"),
        QStringLiteral("waiting"),
    };
    return columns;
}

bool WriteVideoRow(QSqlDatabase &db, const QString &videoId, const QVariantMap &properties, bool insertIfMissing)
{
    // When no writable key remains, nothing is executed and the call reports success.
    const QVariantMap columns = writableColumns(properties);
    if (columns.isEmpty())
        return true;

    QSqlQuery find(db);
    // This existence check chooses between update and insert; if it fails, next() finds no row and
    // the row is handled as missing.
    find.prepare(QStringLiteral("select id from VideoList where id = :id"));
    find.bindValue(QStringLiteral(":id"), videoId);
    if (!find.exec())
        qDebug() << "UpdateVideo: select failed" << find.lastError().text();
    const bool exists = find.next();
    // Releases the read statement before the write runs on the same connection.
    find.finish();

    QString statement;
    // QVariantMap keys are sorted, so {waiting, pause} gives "update VideoList set
    // pause=:pause,waiting=:waiting where id=:id;" or, when inserting, "insert into VideoList
    // (id,pause,waiting)values(:id,:pause,:waiting);".
    if (exists) {
        QStringList sets;
        for (const QString &key : columns.keys())
            sets.append(key + QStringLiteral("=:") + key);
        statement = QStringLiteral("update VideoList set %1 where id=:id;").arg(sets.join(QLatin1Char(',')));
    } else if (insertIfMissing) {
        QStringList placeholders;
        for (const QString &key : columns.keys())
            placeholders.append(QLatin1Char(':') + key);
        statement = QStringLiteral("insert into VideoList (id,%1)values(:id,%2);")
                        .arg(columns.keys().join(QLatin1Char(',')), placeholders.join(QLatin1Char(',')));
    } else {
        // Missing row without insertIfMissing: nothing is written and the call reports success.
        return true;
    }
    QSqlQuery write(db);
    write.prepare(statement);
    write.bindValue(QStringLiteral(":id"), videoId);
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
        write.bindValue(QLatin1Char(':') + it.key(), storedForm(it.value()));
    if (!write.exec()) {
        qDebug() << "UpdateVideo failed" << statement << write.lastError().text();
        return false;
    }
    return true;
}

bool WriteVideoRowsAlike(QSqlDatabase &db, const QStringList &videoIds, const QVariantMap &properties)
{
    const QVariantMap columns = writableColumns(properties);
    if (columns.isEmpty() || videoIds.isEmpty())
        return true;
    // Positional values: the column values first, then the ids. Old SQLite
    // builds allow 999 values a statement.
    constexpr int kIdsPerStatement = 900;
    QStringList sets;
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
        sets.append(it.key() + QStringLiteral("=?"));
    // The head is built once; map iteration order is fixed, so the values bound below match these
    // "?" in order.
    const QString head = QStringLiteral("update VideoList set %1 where id in (").arg(sets.join(QLatin1Char(',')));
    QSqlQuery write(db);
    int preparedFor = -1;
    // Example: 2000 ids give chunks of 900, 900 and 200; the 900 statement is prepared once and
    // reused, then prepared again for 200. With at most 18 writable columns, a statement holds at
    // most 918 values.
    for (int first = 0; first < videoIds.size(); first += kIdsPerStatement) {
        const int count = qMin(kIdsPerStatement, int(videoIds.size()) - first);
        if (count != preparedFor) {
            QString statement = head;
            // Each placeholder adds at most two characters ("?" or ",?"), plus two for ");".
            statement.reserve(head.size() + count * 2 + 2);
            for (int i = 0; i < count; ++i)
                statement.append(i == 0 ? QStringLiteral("?") : QStringLiteral(",?"));
            statement.append(QStringLiteral(");"));
            if (!write.prepare(statement)) {
                qDebug() << "UpdateVideo: batch statement refused" << write.lastError().text();
                return false;
            }
            preparedFor = count;
        }
        // Positions restart at 0 for each chunk: column values first, then that chunk's ids, as in
        // "set pause=?,waiting=? where id in (?,?,...)".
        int position = 0;
        for (auto it = columns.constBegin(); it != columns.constEnd(); ++it)
            write.bindValue(position++, storedForm(it.value()));
        for (int i = 0; i < count; ++i)
            write.bindValue(position++, videoIds.at(first + i));
        // Chunks already executed stay executed; the caller's transaction decides whether they are
        // kept.
        if (!write.exec()) {
            qDebug() << "UpdateVideo: batch write failed" << write.lastError().text();
            return false;
        }
    }
    return true;
}

void UpdateVideo(const QString &videoId, const QVariantMap &properties, bool insertIfMissing)
{
    // Empty properties skip even the transaction; begin and commit failures are only logged, and
    // WriteVideoRow's result is not returned.
    if (properties.isEmpty())
        return;
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    if (!db.transaction())
        qDebug() << "UpdateVideo: begin failed" << db.lastError().text();
    WriteVideoRow(db, videoId, properties, insertIfMissing);
    if (!db.commit())
        qDebug() << "UpdateVideo: commit failed" << db.lastError().text();
}

void SelectVideos(const QString &condition, const QStringList &columns, QVariantList &list,
                  const QVariantMap &bindings)
{
    // The result is dropped; a failed select shows only as no rows appended.
    runSelect(plainStatement(condition, columns), bindings, list);
}

bool SelectVideosOn(QSqlDatabase &db, const QString &condition, const QStringList &columns, QVariantList &list,
                    const QVariantMap &bindings)
{
    return runSelectOn(db, plainStatement(condition, columns), bindings, list);
}

void SelectVideosWithClass(const QString &condition, const QStringList &columns, QVariantList &list,
                           const QVariantMap &bindings)
{
    const QString statement = withClassStatement(condition, columns);
    // Logs the full statement text on every call.
    qDebug() << statement;
    runSelect(statement, bindings, list);
}

bool SelectVideosWithClassOn(QSqlDatabase &db, const QString &condition, const QStringList &columns,
                             QVariantList &list, const QVariantMap &bindings)
{
    return runSelectOn(db, withClassStatement(condition, columns), bindings, list);
}

void PauseAllVideos()
{
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSqlQuery query(db);
    // No where clause: every row gets pause "true" and waiting "false" in the stored text form.
    query.prepare(QStringLiteral("update VideoList set pause = :value,waiting = :waiting"));
    query.bindValue(QStringLiteral(":value"), QStringLiteral("true"));
    query.bindValue(QStringLiteral(":waiting"), QStringLiteral("false"));
    if (!query.exec())
        qDebug() << "PauseAllVideos failed" << query.lastError().text();
}

int CountVideosInClass(const QString &classId, const QString &extraCondition)
{
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    return CountVideosInClassOn(db, classId, extraCondition);
}

int CountVideosInClassOn(QSqlDatabase &db, const QString &classId, const QString &extraCondition)
{
    QSqlQuery query(db);
    // extraCondition follows a trailing space as raw text, so it must start with a connective such
    // as "and". For classId "7" this counts videos whose class is 7 or whose class's parent is 7;
    // deeper descendants are not counted.
    query.prepare(QStringLiteral("select count(*) from VideoList,ClassList where VideoList.classid = "
                                 "ClassList.id and (ClassList.parentid = :id1 or ClassList.[id] = :id2) ")
                  + extraCondition);
    query.bindValue(QStringLiteral(":id1"), classId);
    query.bindValue(QStringLiteral(":id2"), classId);
    if (!query.exec()) {
        qDebug() << "CountVideosInClass failed" << query.lastError().text();
        return 0;
    }
    // 0 both on failure and when no row comes back.
    return query.next() ? query.value(0).toInt() : 0;
}

void CountVideos(int &total, int &finished, int &unfinished)
{
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    CountVideosOn(db, total, finished);
    // Example: total 10 and finished 4 give unfinished 6; a failed count contributes 0 from
    // countOf.
    unfinished = total - finished;
}

bool CountVideosOn(QSqlDatabase &db, int &total, int &finished)
{
    // Both counts run even when the first fails.
    const bool totalRead = countOf(db, QStringLiteral("select count(*) from VideoList"), total);
    const bool finishedRead = countOf(
        db, QStringLiteral("select count(*) from VideoList where status = %1").arg(VideoStatus::Complete), finished);
    return totalRead && finishedRead;
}

QString SafeFolderName(const QString &title)
{
    // Example: " a/b\c " becomes "a_b_c"; "../x" becomes ".._x", which is one name; blank, "." or
    // ".." become "_".
    QString name = title;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.remove(QChar(0));
    name = name.trimmed();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("_");
    return name;
}

QString VideoFolderPath(const QString &videoId)
{
    QVariantList rows;
    // Only confirms that the video exists with a joinable class and yields its classid; the limit
    // keeps at most one row.
    SelectVideosWithClass(QStringLiteral("where VideoList.classid = ClassList.id and VideoList.[id] = :videoId limit 1"),
                          {QStringLiteral("id"), QStringLiteral("classid")}, rows,
                          {{QStringLiteral(":videoId"), videoId}});
    if (rows.size() != 1)
        return QString();

    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSqlQuery query(db);
    // Prepared once and rebound for each level, with finish() before the next exec.
    query.prepare(QStringLiteral("select * from ClassList where id = :id"));
    QStringList titles;
    QSet<QString> visited;
    QString current = rows.first().toMap().value(QStringLiteral("classid")).toString();
    // The visited set ends the walk if parentid links form a loop; otherwise it ends when an id
    // has no ClassList row, such as the top's parent. Prepending puts the top title first.
    while (!visited.contains(current)) {
        visited.insert(current);
        query.bindValue(QStringLiteral(":id"), current);
        if (!query.exec() || !query.next())
            break;
        titles.prepend(SafeFolderName(query.value(QStringLiteral("title")).toString()));
        current = query.value(QStringLiteral("parentid")).toString();
        query.finish();
    }
    // The second level of the catalogue is a grouping that is not shown, so
    // it is not a folder either.
    if (titles.size() > 1)
        titles.removeAt(1);
    return titles.join(QLatin1Char('/'));
}
