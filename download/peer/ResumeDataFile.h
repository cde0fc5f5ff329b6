#pragma once

#include <QByteArray>
#include <QString>

// The ".dlbt" companion file beside a video: the task's resume data, so that
// a task created again continues where it stopped instead of checking or
// fetching the whole file again.
class ResumeDataFile
{
public:
    // The companion of the video file at `videoPath`.
    static QString PathFor(const QString &videoPath);

    // Empty when the file is missing or unreadable. Also removes what an
    // interrupted Write left beside it (see RemoveInterruptedWrites).
    static QByteArray Read(const QString &path);

    // Replaces the file as a whole, so an interrupted write never leaves a
    // half file that a later start would trust.
    static bool Write(const QString &path, const QByteArray &data);

    static void Remove(const QString &path);

    // A process killed inside Write leaves its temporary file,
    // "<companion>.XXXXXX" (six letters or digits), beside the companion
    // for good: nothing else would ever open or remove it.
    static void RemoveInterruptedWrites(const QString &path);
};
