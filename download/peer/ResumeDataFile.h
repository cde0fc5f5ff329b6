#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The ".dlbt" companion file beside a video: the task's resume data, so that
// a task created again continues where it stopped instead of checking or
// fetching the whole file again. The copy it replaced stays beside it as
// "<companion>.prev": when the newest copy turns out unusable (cut short by
// a full disk, overwritten, copied from another lesson) the one before still
// holds nearly all of the progress.
class ResumeDataFile
{
public:
    // The companion of the video file at `videoPath`.
    static QString PathFor(const QString &videoPath);
    // The copy the last Write replaced.
    static QString PreviousPathFor(const QString &path);

    // Empty when the file is missing or unreadable. Also removes what an
    // interrupted Write left beside it (see RemoveInterruptedWrites).
    static QByteArray Read(const QString &path);

    // The readable copies, newest first: the companion, then the copy it
    // replaced. The caller takes the first that it can validate.
    static QList<QByteArray> ReadCandidates(const QString &path);

    // Replaces the file as a whole, so an interrupted write never leaves a
    // half file that a later start would trust; the replaced file becomes
    // the previous copy.
    static bool Write(const QString &path, const QByteArray &data);

    // Removes the companion and its previous copy.
    static void Remove(const QString &path);

    // A process killed inside Write leaves its temporary file,
    // "<companion>.XXXXXX" (six letters or digits), beside the companion
    // for good: nothing else would ever open or remove it.
    static void RemoveInterruptedWrites(const QString &path);
};
