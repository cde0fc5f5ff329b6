/*
 * Builds one Markdown text of a class's notes and writes it to disk. ForClass reads the class
 * title and the lessons that have notes, then asks LessonNotes::ForVideo for each lesson's notes,
 * passing the lesson's videotime as its length, so notes past the end are stamped at the end.
 * Stamp formats each second, and headingText keeps titles on one line. Save writes the result
 * through QSaveFile.
 */
#include "store/NotesMarkdown.h"

#include "store/LessonNotes.h"
#include "store/StudyTables.h"

#include <QDebug>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// A title is one line of a heading.
QString headingText(const QString &title)
{
    // Line breaks become spaces and the ends are trimmed, so a title never breaks the heading
    // line.
    return LessonNotes::OneLine(title).trimmed();
}
} // namespace

QString NotesMarkdown::Stamp(int second)
{
    const int total = qMax(0, second);
    // Minutes are not folded into hours: 3725 gives "62:05", and a negative second gives "00:00".
    return QStringLiteral("%1:%2").arg(total / 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString NotesMarkdown::ForClass(const QString &classId)
{
    QSqlDatabase db;
    if (!StudyTables::Open(db))
        return QString();
    QSqlQuery classQuery(db);
    classQuery.prepare(QStringLiteral("SELECT [title] FROM [ClassList] WHERE [id] = :id;"));
    classQuery.bindValue(QStringLiteral(":id"), classId);
    QString classTitle;
    if (classQuery.exec() && classQuery.next())
        classTitle = classQuery.value(0).toString();

    QSqlQuery lessons(db);
    lessons.prepare(QStringLiteral("SELECT v.[id], v.[title], v.[videotime] FROM [VideoList] v WHERE v.[classid] = "
                                   ":classid AND EXISTS (SELECT 1 FROM [LessonNote] n WHERE n.[videoid] = v.[id]) "
                                   "ORDER BY v.[num], v.[id];"));
    lessons.bindValue(QStringLiteral(":classid"), classId);
    if (!lessons.exec()) {
        qDebug() << "NotesMarkdown: lessons of" << classId << "not read" << lessons.lastError().text();
        return QString();
    }
    struct Lesson {
        QString id;
        QString title;
        int length;
    };
    QList<Lesson> found;
    while (lessons.next())
        found << Lesson{lessons.value(0).toString(), lessons.value(1).toString(), lessons.value(2).toInt()};
    // Frees the lessons result before ForVideo runs its own queries.
    lessons.finish();

    QString text;
    for (const Lesson &lesson : qAsConst(found)) {
        const QList<LessonNote> notes = LessonNotes::ForVideo(lesson.id, lesson.length);
        // ForVideo can still return nothing, for instance when its read fails, and then the lesson
        // gets no heading.
        if (notes.isEmpty())
            continue;
        text += QStringLiteral("\n## %1\n\n").arg(headingText(lesson.title));
        for (const LessonNote &note : notes)
            text += QStringLiteral("- %1 %2\n").arg(Stamp(note.second), note.text);
    }
    if (text.isEmpty())
        return QString();
    // The heading falls back to the class id when no title was found.
    return QStringLiteral("# %1\n").arg(headingText(classTitle.isEmpty() ? classId : classTitle)) + text;
}

bool NotesMarkdown::Save(const QString &path, const QString &markdown)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug() << "NotesMarkdown: cannot write" << path << file.errorString();
        return false;
    }
    file.write(markdown.toUtf8());
    // Only commit puts the file in place, so a failed write leaves any earlier file at the path as
    // it was.
    if (!file.commit()) {
        qDebug() << "NotesMarkdown: writing" << path << "failed" << file.errorString();
        return false;
    }
    return true;
}
