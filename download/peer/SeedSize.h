#pragma once

#include <QByteArray>
#include <QtGlobal>

// What a seed's files add up to, for callers that must not see the engine's
// types (the disk guard sizes a lesson before its task exists).
class SeedSize
{
public:
    // Bytes of all files of the seed; -1 when the seed is unusable.
    static qint64 TotalBytes(const QByteArray &seed);
};
