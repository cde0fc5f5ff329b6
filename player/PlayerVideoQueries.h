#pragma once

#include "store/CoverageRanges.h"

#include <QString>
#include <QVariantMap>

// The player's reads and writes of the current user's video rows. Every id is
// bound as a parameter: ids reach the player from web pages and the movie.
class PlayerVideoQueries
{
public:
    // The row of the video with the columns the player reads when playback
    // starts; false unless exactly one row exists.
    static bool WatchRow(const QString &videoId, QVariantMap *row);

    // The next (or previous) downloaded video of the same class, ids compared
    // as text; empty at either end of the class or for an unknown video.
    static QString NextInClass(const QString &videoId);
    static QString PreviousInClass(const QString &videoId);

    // Stores the watched position and marks the row for upload, with the
    // seconds played since the last save in the same write.
    static void SavePosition(const QString &videoId, int seconds, const CoverageRanges &played = CoverageRanges());

private:
    static QString neighbour(const QString &videoId, bool next);
};
