#pragma once

#include <QString>

// Where the time from the program's start to its main window goes. Each
// step of the start-up marks itself; with `--profile-startup` the program
// prints the marks (milliseconds since the process was created, and since
// the mark before) once the main window has painted, and ends.
namespace StartupProfile {

void Enable();
bool IsEnabled();
// Notes that `step` ended now. Does nothing unless enabled.
void Mark(const char *step);
void Mark(const QString &step);
// The marks so far, one line each: "startup <ms since start> <ms since the last mark> <step>".
QString Report();

} // namespace StartupProfile
