#pragma once

#include <QString>
#include <QtGlobal>

// The free space of the video folder's file system against what unfinished
// lessons still have to write. A reserve (the larger of 1 GiB and 5 % of the
// file system) is never written into: a download that would eat into it
// waits, so the system and the student's other programs never meet a full
// disk because of a lesson.
class DiskGuard
{
public:
    // Shown in a lesson's row while it waits for space.
    static QString ShortageReason();

    // Bytes the downloads may still write into the file system holding
    // `folder` (its nearest existing ancestor when it is not made yet): the
    // free space less the reserve, negative when already inside it.
    // `known` is false when the file system cannot be asked; the caller
    // then lets downloads go on as before.
    static qint64 Budget(const QString &folder, bool *known);

    // The reserve kept on a file system of `totalBytes`.
    static qint64 Reserve(qint64 totalBytes);

    // The reserve's floor and share; tests use file systems of a few MiB.
    static void SetReserve(qint64 floorBytes, int percent);
};
