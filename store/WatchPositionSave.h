#pragma once

#include "store/CoverageRanges.h"

#include <QString>
#include <QVariantMap>

// A position save of the player: the lesson row's columns (the place
// reached) and the seconds played since the last save, written in one
// transaction. Each commit of the user database waits for the disk and each
// store operation opens the file anew, so two separate writes cost a save
// twice as much on the GUI thread. The place always wins: when the played
// seconds cannot be written (study tables unusable, a failed statement) the
// row is written alone and the loss is logged.
class WatchPositionSave
{
public:
    // False when the played seconds were not stored (the row may still be).
    static bool Write(const QString &videoId, const QVariantMap &columns, const CoverageRanges &played);
};
