/*
 * Decides whether an update is offered by reading the "update" section of a freshly fetched server
 * version file. RunVersionCheck fetches the file, loads both it and the local "ver.ini", and hands
 * them to CompareVersionFiles. RunPackagedVersionCheck fetches the same way but compares only the
 * server's VERSION with a number the caller gives. Every path starts from a default result, so a
 * fetch or load failure reads as neither available nor up to date.
 */
#include "updater/VersionCheck.h"

#include "updater/IniFile.h"
#include "updater/UpkeeperLog.h"
#include "updater/VersionFileFetch.h"

#include <cstdio>
#include <filesystem>
#include <vector>

namespace {

// Splits on ';' and keeps empty pieces. "a;;b" gives three parts and "a;" gives "a" and "". An
// empty list gives no parts at all rather than one empty part.
std::vector<std::string> SplitList(const std::string &list)
{
    std::vector<std::string> parts;
    if (list.empty())
        return parts;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type separator = list.find(';', start);
        parts.push_back(list.substr(start, separator - start));
        if (separator == std::string::npos)
            break;
        start = separator + 1;
    }
    return parts;
}

// A fresh "server.ini": an old copy must never pass for the server's answer.
bool FetchServerFile(const std::string &serverPath, const std::string &versionFileAddress, CIniFile *server)
{
    std::error_code error;
    if (std::filesystem::exists(serverPath, error))
        std::remove(serverPath.c_str());
    // The fetch's result is ignored here. Any old copy was removed above, so a failed fetch
    // normally leaves no file and the Load below reports it.
    FetchVersionFile(versionFileAddress, serverPath);
    server->SetPath(serverPath);
    if (!server->Load()) {
        UpkeeperLog("version check: no server version file");
        return false;
    }
    return true;
}

} // namespace

VersionCheckResult CompareVersionFiles(const CIniFile &server, const CIniFile &local)
{
    VersionCheckResult result;
    const std::string serverList = server.Get("update", "updateFile");
    const std::string localList = local.Get("update", "updateFile");
    result.serverList = serverList;
    result.serverVersion = server.Get("update", "VERSION");
    // Only the server's VERSION can end the check. A local VERSION that does not fit counts as 0
    // instead, so the server's version is then newer whenever it is positive.
    if (!CIniFile::NumberFits(server.Get("update", "VERSION"))) {
        UpkeeperLog("version check: the server's VERSION %s does not fit a number", server.Get("update", "VERSION").c_str());
        return result;
    }
    const long serverVersion = CIniFile::ToNumber(server.Get("update", "VERSION"));
    // A local VERSION too large for a number was never installed (it came from
    // an unsigned version file): it must not keep every update away.
    long localVersion = CIniFile::ToNumber(local.Get("update", "VERSION"));
    if (!CIniFile::NumberFits(local.Get("update", "VERSION"))) {
        UpkeeperLog("version check: the local VERSION %s does not fit a number, counted as 0",
                    local.Get("update", "VERSION").c_str());
        localVersion = 0;
    }

    // Example: local 5, server 7, server list empty gives available with no updater address. Local
    // 7, server 7, local list set gives up to date. A server VERSION of 0 gives neither. When
    // local is not older, the local list is empty and the server names a list, the code falls
    // through and the update counts as available.
    if (localVersion < serverVersion) {
        if (serverList.empty()) {
            result.available = true;
            return result;
        }
    } else if (!localList.empty() || serverList.empty()) {
        result.upToDate = serverVersion != 0;
        return result;
    }

    // A newer updater build is fetched when the server names one that this
    // machine does not have yet.
    const std::vector<std::string> serverParts = SplitList(serverList);
    const std::vector<std::string> localParts = SplitList(localList);
    // An updater address is named only when the server list has exactly three parts. The local
    // list must then have fewer than three parts, or three with a different second part. Example:
    // server "u;2;x" with local "u;1;x" gives "u"; with local "u;2;x" it gives none, yet the
    // update is still available.
    if (serverParts.size() == 3
        && ((localParts.size() == 3 && localParts[1] != serverParts[1]) || localParts.size() < 3))
        result.downloadAddress = serverParts[0];
    result.available = true;
    return result;
}

VersionCheckResult RunVersionCheck(const std::string &configDirectory, const std::string &versionFileAddress)
{
    const std::string localPath = configDirectory + "ver.ini";
    CIniFile server;
    if (!FetchServerFile(configDirectory + "server.ini", versionFileAddress, &server))
        return VersionCheckResult();
    CIniFile local(localPath);
    if (!local.Load()) {
        UpkeeperLog("version check: no local version file %s", localPath.c_str());
        return VersionCheckResult();
    }
    return CompareVersionFiles(server, local);
}

VersionCheckResult RunPackagedVersionCheck(const std::string &configDirectory, const std::string &versionFileAddress,
                                           long installedVersion)
{
    VersionCheckResult result;
    CIniFile server;
    if (!FetchServerFile(configDirectory + "server.ini", versionFileAddress, &server))
        return result;
    // Both fields are filled before the number check, so the caller sees what the server wrote
    // even when it is refused.
    result.serverVersion = server.Get("update", "VERSION");
    result.serverList = server.Get("update", "updateFile");
    if (!CIniFile::NumberFits(result.serverVersion)) {
        UpkeeperLog("version check: the server's VERSION %s does not fit a number", result.serverVersion.c_str());
        return result;
    }
    const long serverVersion = CIniFile::ToNumber(result.serverVersion);
    // Example: installed 12 with server 13 gives available. Server 12 gives up to date. Server 0
    // gives neither flag.
    result.available = serverVersion > installedVersion;
    result.upToDate = !result.available && serverVersion != 0;
    return result;
}
