#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

// The same values written to thousands of VideoList rows (a batch pause or
// resume of a long download list) keep SQLite busy for tens of
// milliseconds, more than a frame. Such a write runs on a worker of its own,
// in one transaction, in the order started. The store hides it: every later
// open of a user's database, on the default connection or in a snapshot,
// first waits until the writes started before have ended, so nothing reads a
// row before it or writes a row that it would then overwrite.
class BackgroundRowWrites
{
public:
    // Starts writing `properties` to every listed row of `databaseFile`
    // that exists (WriteVideoRowsAlike). The caller announces the new
    // values itself; a failed write is logged.
    static void WriteAlike(const QString &databaseFile, const QStringList &videoIds, const QVariantMap &properties);
    // Returns once every write started has ended; at once when none runs,
    // and on the writer's own thread.
    static void WaitForAll();
    // Writes started and not yet ended.
    static int Pending();
};
