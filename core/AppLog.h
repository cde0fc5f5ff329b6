#pragma once

#include <QString>

// One debug line prefixed with the local time "yyyy-MM-dd hh:mm:ss ".
void WriteLog(const QString &text);

// Sends every debug message to "debug.log" in the working directory, but only
// when that file already exists: a student turns logging on by creating it.
// Returns true when the handler was installed.
bool InstallDebugLogIfPresent();

// Removes "debug.log" from the working directory at exit, so logging stays a
// one-run choice.
void RemoveDebugLog();
