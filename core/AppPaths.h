#pragma once

#include <QString>

// Program directory joined with the name.
QString AppFilePath(const QString &name);

// Joins a directory and a name and normalises "." and ".." the way the
// platform's path joining does ("bin" + "../data" gives "data").
QString JoinPath(const QString &directory, const QString &name);

// True when a file or a directory exists at the path.
bool FileExists(const QString &path);

// Creates the directory with all missing parents.
void MakePath(const QString &path);

// Data directory ("../data" beside the program, created on the way, else
// $XDG_DATA_HOME/Vantro/data) joined with the name. VANTRO_DATA_DIR, when
// set, names the data directory instead (tests and side-by-side installs).
QString DataFilePath(const QString &name);

// Cache directory ("../cache" beside the data directory, created on the way)
// joined with the name.
QString CacheFilePath(const QString &name);
