#pragma once

#include <QString>
#include <QStringList>

// The candidate file of the command line: the one argument when there is
// exactly one, else empty.
QString CandidatePathFromArguments(const QStringList &arguments);

// Starts this executable again as a new, independent process (logging out
// ends in a fresh process that shows the login dialog).
bool StartProgramAgain();
