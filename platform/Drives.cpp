/*
 * Finds the folder on the largest local, writable file system, for the default video location.
 * MountedDrives reads the kernel's mount table and turns each line into a candidate, standing in
 * the home directory for any mount on the home file system's device. ChooseLargestDrive filters
 * and compares the candidates. LargestFixedDrive combines the two and falls back to the home
 * directory.
 */
#include "platform/Drives.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// /proc/mounts escapes blanks and a few other bytes as octal sequences.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // An escape is a backslash and three octal digits, so "/media/my\040disk" reads as
        // "/media/my disk".
        if (field[i] == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int value = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromLocal8Bit(out);
}

dev_t deviceOf(const QString &path)
{
    struct stat info;
    if (stat(QFile::encodeName(path).constData(), &info) != 0)
        return dev_t(-1);
    return info.st_dev;
}
} // namespace

QString ChooseLargestDrive(const QList<DriveCandidate> &candidates)
{
    QString best;
    qint64 bestBytes = -1;
    for (const DriveCandidate &drive : candidates) {
        // A candidate whose capacity is unknown is skipped, even when it is local and writable.
        if (!drive.localBlockDevice || !drive.writable || drive.totalBytes < 0)
            continue;
        // With >=, the later of two equal capacities wins; for example, two 500 GB drives give the
        // second one.
        if (drive.totalBytes >= bestBytes) {
            bestBytes = drive.totalBytes;
            best = withSlash(drive.root);
        }
    }
    return best;
}

QList<DriveCandidate> MountedDrives()
{
    QList<DriveCandidate> drives;
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    if (!mounts.open(QIODevice::ReadOnly)) {
        qDebug() << "MountedDrives: cannot read the mount table";
        return drives;
    }
    const QString home = QDir::homePath();
    const dev_t homeDevice = deviceOf(home);
    const QList<QByteArray> lines = mounts.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        // Lines with fewer than three fields, such as the empty text after the last newline, are
        // skipped.
        if (fields.size() < 3)
            continue;
        DriveCandidate drive;
        const QString device = unescapeMountField(fields[0]);
        const QString mountPoint = unescapeMountField(fields[1]);
        drive.localBlockDevice = device.startsWith(QLatin1String("/dev/"))
            && !device.startsWith(QLatin1String("/dev/loop"));
        drive.root = mountPoint;
        // Any mount on the home directory's device, the home mount itself included, is represented
        // by the home folder.
        if (homeDevice != dev_t(-1) && deviceOf(mountPoint) == homeDevice)
            drive.root = home;
        QStorageInfo storage(mountPoint);
        if (storage.isValid() && storage.isReady())
            drive.totalBytes = storage.bytesTotal();
        // Writability is tested on root, so for the home file system the home directory's
        // permission decides.
        drive.writable = !storage.isReadOnly()
            && access(QFile::encodeName(drive.root).constData(), W_OK) == 0;
        drives.append(drive);
    }
    return drives;
}

QString LargestFixedDrive()
{
    const QString chosen = ChooseLargestDrive(MountedDrives());
    if (!chosen.isEmpty())
        return chosen;
    // The fallback keeps the result absolute and ending in '/' even when no drive qualifies.
    return withSlash(QDir::homePath());
}
