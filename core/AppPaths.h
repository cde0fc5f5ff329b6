#pragma once

#include <QString>
#include <QStringList>

// Program directory joined with the name.
QString AppFilePath(const QString &name);

// Joins a directory and a name and normalises "." and ".." the way the
// platform's path joining does ("bin" + "../data" gives "data").
QString JoinPath(const QString &directory, const QString &name);

// True when a file or a directory exists at the path.
bool FileExists(const QString &path);

// Creates the directory with all missing parents.
void MakePath(const QString &path);

// Data directory joined with the name: "../data" beside the program when this
// account owns it or can create it; otherwise (an installed copy, whose folder
// belongs to root) $XDG_DATA_HOME/Vantro/data, created with its "cache" and
// "cfg" siblings. Folders are created with mode 0700. VANTRO_DATA_DIR, when
// set, names the data directory instead (tests and side-by-side installs).
QString DataFilePath(const QString &name);

// False when no data directory could be made at all: nothing would be kept.
bool DataDirectoryUsable();
// The folders tried for the data directory, in order (for the student's error message).
QStringList DataDirectoryCandidates();

// Cache directory ("../cache" beside the data directory, created with mode
// 0700 on the way) joined with the name.
QString CacheFilePath(const QString &name);
