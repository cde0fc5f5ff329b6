#pragma once

#include <string>
#include <vector>

// The updater program's arguments: "0" and the host program's folder
// (ending in "/"); the program itself is "Updater" in that folder.
std::vector<std::string> UpdaterArguments(const std::string &hostDirectory);

// Starts the updater program in a session of its own, so that it outlives
// the host process. False when it could not be started.
bool StartUpdaterProgram(const std::string &hostDirectory);
