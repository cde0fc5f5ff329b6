#pragma once

#include <QString>

// Bad study data is repaired or refused each time it is read; the log tells
// of each bad row once a process, not at every read.
class StudyLog
{
public:
    // True the first time `key` is seen (the caller then logs).
    static bool FirstTime(const QString &key);
};
