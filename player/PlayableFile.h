#pragma once

#include <QString>

// What the player agrees to read: a regular file named by a path without a
// NUL. A FIFO, socket, device or directory would make a worker wait in open or
// read for ever (or read without end), and a NUL would cut the name short
// where it reaches the system, naming some other file.
class PlayableFile
{
public:
    // True for a regular file (a link to one counts); otherwise false with
    // the reason in `why` for the log.
    static bool Check(const QString &path, QString *why = nullptr);

    // Opens the file for reading without ever waiting: the check is made on
    // the opened descriptor, so a path swapped for a FIFO after Check is still
    // refused. The descriptor (close-on-exec), or -1 with the reason in `why`.
    static int OpenForReading(const QString &path, QString *why = nullptr);
};
