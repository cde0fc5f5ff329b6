#include "updater/UpkeeperPaths.h"

#include "updater/UpkeeperLog.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string text)
{
    if (!text.empty() && text.back() != '/')
        text += '/';
    return text;
}

std::string Environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

bool MakeFolder(const fs::path &folder)
{
    std::error_code error;
    if (fs::is_directory(folder, error))
        return true;
    fs::create_directories(folder, error);
    return fs::is_directory(folder, error);
}

} // namespace

std::string HostProgramDirectory()
{
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        UpkeeperLog("host program path unknown: %s", error.message().c_str());
        return WithSlash(fs::current_path(error).string());
    }
    return WithSlash(program.parent_path().string());
}

std::string ConfigDirectoryFor(const std::string &hostDirectory)
{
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
    return WithSlash(fallback.string());
}

std::string UpdateServerBase()
{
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
    return UpdateServerBase() + "update/ver.ini";
}
