#pragma once

#include <QString>
#include <QStringList>

// The candidate file of the command line: the one argument when there is
// exactly one, else empty.
QString CandidatePathFromArguments(const QStringList &arguments);

// Starts this executable again as a new, independent process (logging out
// ends in a fresh process that shows the login dialog).
bool StartProgramAgain();

// True when the data folder can be used. Otherwise tells the student in a
// critical message box which folders could not be made (the client would
// keep no login, setting or video) and returns false.
bool EnsureDataFolder();
