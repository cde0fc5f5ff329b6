#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

struct LessonNote
{
    qint64 id = 0;
    QString videoId;
    int second = 0;
    QString text;
    QDateTime created;
};

// LessonNote rows of the current student: a line of text at a second of a
// lesson. Kept on this computer only; the school's notes are not involved.
class LessonNotes
{
public:
    // One line as the student typed it, line breaks turned into spaces.
    static QString OneLine(const QString &text);

    // The new note's id, 0 when it was refused (no lesson, negative second)
    // or not stored.
    static qint64 Add(const QString &videoId, int second, const QString &text);
    static bool Edit(qint64 id, const QString &text);
    static bool Remove(qint64 id);

    // The notes of the lesson in the order of their seconds. `length` is the
    // lesson's length in seconds (0: unknown): a note past it is shown at
    // the end instead (logged once); the row keeps what was stored.
    static QList<LessonNote> ForVideo(const QString &videoId, int length);
};
