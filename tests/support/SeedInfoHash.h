#pragma once

#include <QByteArray>

// The v1 info-hash of a seed file (SHA-1 of its bencoded info dictionary),
// read from the file format alone: 20 bytes, or empty when the seed is not
// readable. Trackers know a lesson by it.
QByteArray SeedInfoHash(const QByteArray &seed);
