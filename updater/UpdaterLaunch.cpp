/*
 * Builds the updater program's command line from the host folder and spawns it with posix_spawn,
 * passing this process's environment to the child.
 */
#include "updater/UpdaterLaunch.h"

#include "updater/UpkeeperLog.h"

#include <cstring>
#include <spawn.h>
#include <sys/types.h>

extern char **environ;

std::vector<std::string> UpdaterArguments(const std::string &hostDirectory)
{
    // For "/opt/x/bin/" this gives "/opt/x/bin/Updater", "0" and "/opt/x/bin/".
    return {hostDirectory + "Updater", "0", hostDirectory};
}

bool StartUpdaterProgram(const std::string &hostDirectory)
{
    const std::vector<std::string> arguments = UpdaterArguments(hostDirectory);
    std::vector<char *> argv;
    // The pointers stay valid because arguments lives past the spawn call.
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    // posix_spawn returns the error number itself instead of setting errno, hence strerror(error).
    const int error = posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        UpkeeperLog("updater program %s not started: %s", argv[0], std::strerror(error));
        return false;
    }
    UpkeeperLog("updater program %s started (process %d)", argv[0], static_cast<int>(child));
    return true;
}
