#pragma once

#include <functional>
#include <string>
#include <vector>

// Hooks for the tests, which link the library's core statically. The shared
// library hides these symbols, so nothing outside the tests can reach them.
namespace UpkeeperTesting {

// Factor applied to the watcher's waits (3 s, 2 min, 10 min, 4 h, 24 h).
void SetTimeScale(double scale);
double TimeScale();

// Called with every wait the watcher chooses, before it waits (unscaled ms).
void SetWaitObserver(std::function<void(long long milliseconds)> observer);
void ObserveWait(long long milliseconds);

// Replaces starting the updater program and ending the host process: the
// starter receives the program's arguments and the watcher then returns.
using UpdateStarter = std::function<void(const std::vector<std::string> &arguments)>;
void SetUpdateStarter(UpdateStarter starter);
UpdateStarter CurrentUpdateStarter();

// Replaces the version-file fetch's 120 s limits with a shorter one (0: the
// real limits).
void SetVersionFetchLimitMs(long long milliseconds);
long long VersionFetchLimitMs();

// The database folder dpkg-query is pointed at (empty: the system's).
void SetDpkgAdminFolder(const std::string &folder);
std::string DpkgAdminFolder();

void Reset();

} // namespace UpkeeperTesting
