/*
 * Resolves the folders and the address the watcher uses. The host program's folder comes from
 * /proc/self/exe, and the private configuration folder sits beside it or else under the user's
 * data folder. The update server's base address comes from the environment or from build-time
 * defaults. Each folder and address is returned ending in "/", so callers append file names
 * directly.
 */
#include "updater/UpkeeperPaths.h"

#include "updater/UpkeeperLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string text)
{
    // An empty text stays empty rather than becoming "/".
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

std::string Environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The configuration folder holds what the updater downloads and then runs:
// nobody else may write or read it. Made 0700; one of ours found wider (an
// older client made it 0755) is narrowed.
bool MakeFolder(const fs::path &folder)
{
    std::error_code error;
    if (!fs::is_directory(folder, error)) {
        if (folder.has_parent_path())
            fs::create_directories(folder.parent_path(), error);
        // EEXIST is accepted, so a folder that is made at the same time by another process is not
        // a failure.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            UpkeeperLog("cannot create %s: %s", folder.c_str(), std::strerror(errno));
            return false;
        }
    }
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Only a folder owned by the effective user is narrowed; for example, mode 0755 has 055 in the
    // group and other bits, so it is changed to 0700.
    if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0
        && ::chmod(folder.c_str(), info.st_mode & 0700) != 0)
        UpkeeperLog("cannot make %s private: %s", folder.c_str(), std::strerror(errno));
    return true;
}

} // namespace

std::string HostProgramDirectory()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        UpkeeperLog("host program path unknown: %s", error.message().c_str());
        // Falls back to the working folder; if that also fails, the error-code overload yields an
        // empty path, and WithSlash leaves it empty.
        return WithSlash(fs::current_path(error).string());
    }
    return WithSlash(program.parent_path().string());
}

std::string ConfigDirectoryFor(const std::string &hostDirectory)
{
    // For "/opt/x/bin/" this normalizes to "/opt/x/cfg".
    const fs::path beside = (fs::path(hostDirectory) / ".." / "cfg").lexically_normal();
    // A folder that exists but is not this account's to write (root made it
    // beside a system-wide copy) would fail every check that writes "server.ini".
    if (MakeFolder(beside) && ::access(beside.c_str(), W_OK | X_OK) == 0)
        return WithSlash(beside.string());
    std::string dataHome = Environment("XDG_DATA_HOME");
    if (dataHome.empty())
        dataHome = Environment("HOME") + "/.local/share";
    const fs::path fallback = fs::path(dataHome) / "Vantro" / "cfg";
    UpkeeperLog("configuration folder %s not made, using %s", beside.c_str(), fallback.c_str());
    if (!MakeFolder(fallback))
        UpkeeperLog("configuration folder %s not made either", fallback.c_str());
    // The fallback is returned even when it could not be made.
    return WithSlash(fallback.string());
}

std::string UpdateServerBase()
{
    // The order is: the update-server environment variable, then the build-time update server,
    // then the school server variable, then the build-time server default.
    const std::string updateServer = Environment("VANTRO_UPDATE_SERVER");
    if (!updateServer.empty())
        return WithSlash(updateServer);
    const std::string configured = UPKEEPER_DEFAULT_UPDATE_SERVER;
    if (!configured.empty())
        return WithSlash(configured);
    const std::string schoolServer = Environment("VANTRO_SERVER");
    if (!schoolServer.empty())
        return WithSlash(schoolServer);
    return WithSlash(UPKEEPER_DEFAULT_SERVER);
}

std::string VersionFileAddress()
{
    // The version file sits under "update/" of that base, which already ends in "/".
    return UpdateServerBase() + "update/ver.ini";
}
