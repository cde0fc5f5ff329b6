#pragma once

#include <QString>

// Installs handlers for fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT) that write "<program dir>/dmp/<program name>.dmp" with the signal,
// the faulting address and a backtrace, then let the signal end the process.
// The report is written with async-signal-safe calls only.
void InstallCrashReportWriter();

// The file the handler writes to (for tests and the log).
QString CrashReportPath();
