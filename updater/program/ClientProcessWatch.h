#pragma once

#include <QString>

// Whether a process of the given program file is running (any user's
// process we can see), judged by the program file each process runs.
class ClientProcessWatch
{
public:
    static bool IsRunning(const QString &programPath);
};
