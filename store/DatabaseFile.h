#pragma once

#include <QString>

// What the store does to a database file as a file: it holds the student's
// password under a key anyone can derive, so it is readable by its owner only.
class DatabaseFile
{
public:
    // Creates an empty file with mode 0600 (SQLite then takes it as a new
    // database); false when it cannot be made.
    static bool CreatePrivate(const QString &path);

    // Takes group and other permissions away from the file and from the folder
    // holding it (0600 and 0700) when they have any. Checked at every open.
    static void Tighten(const QString &path);

    // Removes the file and the journal SQLite may have left beside it.
    static void Remove(const QString &path);

    // Renames the file (or whatever is in its place, even a folder) and its
    // journals to "<name>-damaged-<yyyyMMdd-hhmmss>.db" in the same folder so
    // that nothing is destroyed; returns the new path, empty on failure.
    static QString MoveAside(const QString &path);

private:
    static const char *const kCompanionSuffixes[];
};
