/*
 * Starts helper programs with fork and execv from an explicit argument vector, then tracks them by
 * pid. Spawn returns at once, Run waits for the end, WaitFor polls against a deadline, Stop
 * escalates from SIGTERM to SIGKILL, and IsRunning checks without blocking. Each of these reaps
 * through waitpid, so a finished child is reaped by whichever call sees it first. FindProgram
 * supplies the full path that execv needs, because Spawn searches no PATH.
 */
#include "server/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace ChildProcess
{

pid_t Spawn(const std::vector<std::string> &arguments, const std::string &workDir, const std::string &logPath,
    bool dieWithParent)
{
    if (arguments.empty())
        return -1;
    // Everything the child needs is prepared before fork: between fork and exec
    // only async-signal-safe calls are allowed in a threaded process.
    std::vector<char *> argv;
    for (const auto &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    // The parent's pid is taken before fork so the child can tell whether it was orphaned before
    // prctl took effect.
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // The server blocks its stop signals in every thread (a signal thread
        // waits for them); a program started from here must get them again.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (dieWithParent) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent died before prctl, no death signal will ever come, so the child quits.
            if (getppid() != parent)
                _exit(127);
        }
        // A group of its own lets Stop reach the child's own children with kill(-pid).
        setpgid(0, 0);
        if (!workDir.empty() && chdir(workDir.c_str()) != 0)
            _exit(127);
        // Standard input comes from /dev/null.
        const int input = open("/dev/null", O_RDONLY);
        if (input >= 0) {
            dup2(input, 0);
            close(input);
        }
        // An empty logPath discards the output; append mode keeps earlier runs in the log.
        const int log
            = open(logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
            close(log);
        }
        execv(argv[0], argv.data());
        // Exit code 127 marks a failed exec, as after a failed chdir; Run reports it as status
        // 127.
        _exit(127);
    }
    return pid;
}

int Run(const std::vector<std::string> &arguments, const std::string &workDir, const std::string &logPath)
{
    const pid_t pid = Spawn(arguments, workDir, logPath, true);
    if (pid < 0)
        return -1;
    int status = 0;
    // An interrupted wait is retried; any other error gives -1.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitFor(pid_t pid, int milliseconds, int *exitStatus)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (true) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // ECHILD means the child was already reaped or is not ours; it counts as ended, with
        // status -1.
        if (done == pid || (done < 0 && errno == ECHILD)) {
            if (exitStatus)
                *exitStatus = done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Polling every 20 ms means an end is seen up to 20 ms late; a wait of 0 checks once.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void Stop(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!WaitFor(pid, 5000)) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        WaitFor(pid, 2000);
    }
}

bool IsRunning(pid_t pid)
{
    int status = 0;
    // An error, such as an unknown pid, also gives false; a child that has ended is reaped here.
    return waitpid(pid, &status, WNOHANG) == 0;
}

std::string FindProgram(const std::string &name)
{
    std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // PATH is searched first, then the system folders; empty entries are skipped instead of
    // meaning the current folder.
    path += ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
    std::stringstream folders(path);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        const std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::string();
}

} // namespace ChildProcess
