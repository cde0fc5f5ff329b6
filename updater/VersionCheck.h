#pragma once

#include <string>

class CIniFile;

struct VersionCheckResult {
    bool available = false;
    bool upToDate = false;
    std::string downloadAddress; // the updater program to fetch, or empty
    std::string serverList;      // the server's "updateFile"
    std::string serverVersion;   // the server's "VERSION" as written
};

// Compares the server's version file with the local one.
VersionCheckResult CompareVersionFiles(const CIniFile &server, const CIniFile &local);

// Fetches the server's version file into "server.ini" of the configuration
// folder and compares it with "ver.ini" there. Neither file: not available.
VersionCheckResult RunVersionCheck(const std::string &configDirectory, const std::string &versionFileAddress);

// For a copy the package manager installed: its version is the package's
// (`installedVersion`), whatever "ver.ini" says. Fetches "server.ini" the
// same way; available when the server's VERSION is higher. Never names an
// updater program to fetch.
VersionCheckResult RunPackagedVersionCheck(const std::string &configDirectory, const std::string &versionFileAddress,
                                           long installedVersion);
