/*
 * Works out how many bytes downloads may still write under a folder: it walks up to the nearest
 * existing ancestor, asks QStorageInfo about that file system, and subtracts a reserve whose floor
 * and percentage are file-scope values that SetReserve clamps.
 */
#include "download/DiskGuard.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace {
constexpr qint64 kGiB = qint64(1) << 30;
qint64 g_floorBytes = kGiB;
int g_percent = 5;

// QStorageInfo asks about an existing path only.
QString existingAncestor(const QString &folder)
{
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    while (!path.isEmpty() && !QFileInfo::exists(path)) {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return QString();
        path = parent;
    }
    return path;
}
} // namespace

QString DiskGuard::ShortageReason()
{
    return QStringLiteral("磁盘空间不足");
}

qint64 DiskGuard::Reserve(qint64 totalBytes)
{
    // Divided before multiplying, so remainders under 100 bytes are dropped: a 500 GiB disk at 5 %
    // reserves 25 GiB, a 10 GiB disk only 0.5 GiB, so there the 1 GiB floor wins.
    return qMax(g_floorBytes, totalBytes / 100 * g_percent);
}

void DiskGuard::SetReserve(qint64 floorBytes, int percent)
{
    g_floorBytes = qMax<qint64>(0, floorBytes);
    g_percent = qBound(0, percent, 100);
}

qint64 DiskGuard::Budget(const QString &folder, bool *known)
{
    *known = false;
    const QString existing = existingAncestor(folder);
    if (existing.isEmpty()) {
        qDebug() << "disk guard: no part of the video folder exists:" << folder;
        return 0;
    }
    QStorageInfo storage(existing);
    if (!storage.isValid() || storage.bytesTotal() <= 0) {
        qDebug() << "disk guard: free space of" << existing << "unknown";
        return 0;
    }
    *known = true;
    return storage.bytesAvailable() - Reserve(storage.bytesTotal());
}
