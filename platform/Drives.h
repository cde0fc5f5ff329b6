#pragma once

#include <QList>
#include <QString>

// One mounted file system as the drive chooser sees it, in mount-table order.
struct DriveCandidate {
    QString root;         // folder a student's videos would go into, ending in "/"
    bool localBlockDevice = false;
    bool writable = false;
    qint64 totalBytes = -1; // -1: capacity unreadable
};

// The largest local, writable file system by total capacity; among equal
// capacities the later mount wins. Empty text when none qualifies.
QString ChooseLargestDrive(const QList<DriveCandidate> &candidates);

// The mounted file systems of this machine; the file system holding the home
// directory is represented by the home directory itself, since a student can
// rarely write to a mount point such as "/".
QList<DriveCandidate> MountedDrives();

// ChooseLargestDrive over MountedDrives(), falling back to the home directory
// so that the default video folder is never a relative path.
QString LargestFixedDrive();
