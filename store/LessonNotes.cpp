/*
 * Adds, edits, deletes and reads a student's timed notes in the LessonNote table. Each method
 * reaches the database through StudyTables::Open, which opens the current user's database and
 * makes sure the study tables exist before any statement runs. Every text written or read passes
 * through OneLine, so a note comes back as a single line whatever was typed or stored. Failures
 * are logged and reported as 0, false or an empty list. ForVideo repairs bad or out-of-range
 * seconds only in the notes it returns and never writes them back.
 */
#include "store/LessonNotes.h"

#include "store/StudyLog.h"
#include "store/StudyTables.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Runs the prepared query and, on failure, logs the caller's label with the driver's error, so
// every method reports alike.
bool run(QSqlQuery &query, const char *what)
{
    if (query.exec())
        return true;
    qDebug() << "LessonNote:" << what << "failed" << query.lastError().text();
    return false;
}
} // namespace

QString LessonNotes::OneLine(const QString &text)
{
    // A run of CR, LF or the Unicode line and paragraph separators becomes one space, so "a\r\nb"
    // gives "a b"; the static keeps the pattern compiled once.
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    QString line = text;
    line.replace(breaks, QStringLiteral(" "));
    return line;
}

qint64 LessonNotes::Add(const QString &videoId, int second, const QString &text)
{
    if (videoId.isEmpty() || second < 0) {
        qDebug() << "LessonNote: refused a note of" << videoId << "at" << second;
        return 0;
    }
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return 0;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("INSERT INTO [LessonNote] ([videoid], [second], [text], [created]) "
                                 "VALUES (:videoid, :second, :text, :created);"));
    query.bindValue(QStringLiteral(":videoid"), videoId);
    query.bindValue(QStringLiteral(":second"), second);
    query.bindValue(QStringLiteral(":text"), OneLine(text));
    query.bindValue(QStringLiteral(":created"),
                    QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
    if (!run(query, "insert"))
        return 0;
    return query.lastInsertId().toLongLong();
}

bool LessonNotes::Edit(qint64 id, const QString &text)
{
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("UPDATE [LessonNote] SET [text] = :text WHERE [id] = :id;"));
    query.bindValue(QStringLiteral(":text"), OneLine(text));
    query.bindValue(QStringLiteral(":id"), id);
    // False both when the statement fails and when no row has this id.
    return run(query, "edit") && query.numRowsAffected() == 1;
}

bool LessonNotes::Remove(qint64 id)
{
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return false;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM [LessonNote] WHERE [id] = :id;"));
    query.bindValue(QStringLiteral(":id"), id);
    return run(query, "remove");
}

QList<LessonNote> LessonNotes::ForVideo(const QString &videoId, int length)
{
    QList<LessonNote> notes;
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return notes;
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT [id], [second], [text], [created] FROM [LessonNote] "
                                 "WHERE [videoid] = :videoid ORDER BY [second], [id];"));
    query.bindValue(QStringLiteral(":videoid"), videoId);
    if (!run(query, "read"))
        return notes;
    // Rows come sorted by stored second, then id; the stable sort after the loop keeps that id
    // order among notes whose repaired seconds are equal.
    while (query.next()) {
        LessonNote note;
        note.id = query.value(0).toLongLong();
        note.videoId = videoId;
        bool ok = false;
        const qint64 stored = query.value(1).toLongLong(&ok);
        // An unreadable value or one of 0 or less gives 0, and a value above INT_MAX is capped;
        // with length 600 a stored 900 is shown at 600, and since 900 differs from 600 it is
        // logged once for that note id.
        note.second = ok && stored > 0 ? int(qMin<qint64>(stored, INT_MAX)) : 0;
        if (length > 0 && note.second > length)
            note.second = length;
        if ((!ok || stored != note.second) && StudyLog::FirstTime(QStringLiteral("note:%1").arg(note.id)))
            qDebug() << "LessonNote:" << note.id << "of" << videoId << "at" << query.value(1).toString()
                     << "shown at" << note.second << "(lesson length" << length << ")";
        note.text = OneLine(query.value(2).toString());
        note.created = QDateTime::fromString(query.value(3).toString(), Qt::ISODate);
        notes << note;
    }
    // Repaired seconds can change the order.
    std::stable_sort(notes.begin(), notes.end(),
                     [](const LessonNote &a, const LessonNote &b) { return a.second < b.second; });
    return notes;
}
