/*
 * Decides whether a program folder belongs to the system package manager. It does when dpkg-query
 * names the package as owner of the program file inside the folder, or when root owns the folder
 * and this process may not write to it. The query runs as a child process whose standard output
 * comes back through a pipe and whose standard error is discarded.
 */
#include "updater/PackageOwnership.h"

#include "updater/UpkeeperLog.h"
#include "updater/UpkeeperTesting.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Runs dpkg-query and returns what it printed; false when it did not run or
// found nothing.
bool QueryDpkg(const std::string &path, std::string *output)
{
    // The strings stay in the vector, so the argv pointers into them stay valid through the spawn;
    // "--" keeps a path that starts with '-' from being read as an option.
    std::vector<std::string> arguments{"dpkg-query"};
    const std::string adminFolder = UpkeeperTesting::DpkgAdminFolder();
    if (!adminFolder.empty())
        arguments.push_back("--admindir=" + adminFolder);
    arguments.insert(arguments.end(), {"--search", "--", path});
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int error = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        UpkeeperLog("dpkg-query not started: %s", std::strerror(error));
        return false;
    }
    char buffer[4096];
    for (;;) {
        // Reads are retried after EINTR and stop at end of file or any other error.
        const ssize_t count = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (count > 0)
            output->append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    // Reaps the child, retrying when a signal interrupts the wait.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // dpkg-query exits non-zero when no package owns the path, so that case returns false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool PackageOwnership::IsPackageManaged(const std::string &programDirectory)
{
    return ListedByDpkg(programDirectory) || OwnedByRootAndReadOnly(programDirectory);
}

bool PackageOwnership::ListedByDpkg(const std::string &programDirectory)
{
    // Asked through dpkg-query: the database's layout is dpkg's own business.
    std::string output;
    // The directory is joined straight to the name, so it must end with a slash.
    if (!QueryDpkg(programDirectory + kPackageName, &output))
        return false;
    // "vantro: /usr/lib/vantro/bin/vantro", or "vantro:amd64: ..." for a
    // package named with its architecture.
    const std::string package = output.substr(0, output.find(": "));
    const std::string name = kPackageName;
    return package == name || package.rfind(name + ":", 0) == 0;
}

bool PackageOwnership::OwnedByRootAndReadOnly(const std::string &programDirectory)
{
    struct stat info;
    if (::stat(programDirectory.c_str(), &info) != 0)
        return false;
    // access checks the real user; for a root process it allows writing, so a process running as
    // root gets false here.
    return info.st_uid == 0 && ::access(programDirectory.c_str(), W_OK) != 0;
}
