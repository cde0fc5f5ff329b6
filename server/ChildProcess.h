#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starting the helper programs (ffmpeg, nginx) without a shell: arguments are
// passed as they are, output goes to a log file in the content folder.
namespace ChildProcess
{

// Starts `arguments[0]` (a path) in `workDir`; stdout and stderr are appended to
// `logPath`. With `dieWithParent` the child gets SIGTERM when this process ends
// in any way, so that no nginx outlives a killed server. Returns -1 on failure.
pid_t Spawn(const std::vector<std::string> &arguments, const std::string &workDir, const std::string &logPath,
    bool dieWithParent);

// Runs to the end; returns the exit status, or -1 when it could not start or
// was killed by a signal.
int Run(const std::vector<std::string> &arguments, const std::string &workDir, const std::string &logPath);

// Waits up to `milliseconds` for the child to end; true when it has ended.
bool WaitFor(pid_t pid, int milliseconds, int *exitStatus = nullptr);

// Asks the child to end (SIGTERM) and waits up to five seconds, then kills it
// and its process group; the child is reaped either way.
void Stop(pid_t pid);

// True while the child runs (reaps it when it has ended).
bool IsRunning(pid_t pid);

// The full path of a program found in PATH or in the system folders, else empty.
std::string FindProgram(const std::string &name);

} // namespace ChildProcess
