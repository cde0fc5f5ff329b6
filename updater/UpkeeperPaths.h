#pragma once

#include <string>

// Folder of the running program (the host of the library), ending in "/".
std::string HostProgramDirectory();

// "../cfg" beside the host program's folder, created with its parents; when
// that cannot be made or written, $XDG_DATA_HOME/Vantro/cfg (created too).
// Ends in "/".
std::string ConfigDirectoryFor(const std::string &hostDirectory);

// Base address of the update server, ending in "/": $VANTRO_UPDATE_SERVER,
// else the one the build was configured with, else the school server
// ($VANTRO_SERVER, else its build default) -- the same rule as the client's.
std::string UpdateServerBase();

// The update server's version file.
std::string VersionFileAddress();
