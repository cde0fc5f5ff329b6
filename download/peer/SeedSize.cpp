/*
 * Parses the seed through SeedFile, so a seed refused for unsafe names also gives -1, and sums the
 * sizes of all its files.
 */
#include "download/peer/SeedSize.h"

#include "download/peer/SeedFile.h"

#include <QDebug>

qint64 SeedSize::TotalBytes(const QByteArray &seed)
{
    const SeedFile seedFile(seed);
    if (!seedFile.IsValid()) {
        qDebug() << "seed size unknown:" << seedFile.Problem();
        return -1;
    }
    return qint64(seedFile.Info()->total_size());
}
