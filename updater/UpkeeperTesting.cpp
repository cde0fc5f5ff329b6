/*
 * Keeps the test hooks as file-local globals behind one shared mutex, so a test thread can change
 * a hook while the watcher or fetch thread reads it. Each getter returns a copy taken under the
 * lock. Reset puts every hook back to its neutral value: scale 1.0, no observer, no starter, fetch
 * limit 0 and an empty dpkg folder.
 */
#include "updater/UpkeeperTesting.h"

#include <mutex>

namespace {

// A function-local static, so the mutex is built on first use and does not depend on the order in
// which globals are initialised.
std::mutex &HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

double g_timeScale = 1.0;
std::function<void(long long)> g_waitObserver;
UpkeeperTesting::UpdateStarter g_updateStarter;
long long g_versionFetchLimitMs = 0;
std::string g_dpkgAdminFolder;

} // namespace

namespace UpkeeperTesting {

void SetTimeScale(double scale)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    g_timeScale = scale;
}

double TimeScale()
{
    std::lock_guard<std::mutex> lock(HookMutex());
    return g_timeScale;
}

void SetWaitObserver(std::function<void(long long)> observer)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    g_waitObserver = std::move(observer);
}

void ObserveWait(long long milliseconds)
{
    // The observer is copied under the lock and called after the lock is released. An observer
    // that itself calls one of these setters therefore does not deadlock on the non-recursive
    // mutex.
    std::function<void(long long)> observer;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        observer = g_waitObserver;
    }
    if (observer)
        observer(milliseconds);
}

void SetUpdateStarter(UpdateStarter starter)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    g_updateStarter = std::move(starter);
}

UpdateStarter CurrentUpdateStarter()
{
    std::lock_guard<std::mutex> lock(HookMutex());
    return g_updateStarter;
}

void SetVersionFetchLimitMs(long long milliseconds)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    g_versionFetchLimitMs = milliseconds;
}

long long VersionFetchLimitMs()
{
    std::lock_guard<std::mutex> lock(HookMutex());
    return g_versionFetchLimitMs;
}

void SetDpkgAdminFolder(const std::string &folder)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    g_dpkgAdminFolder = folder;
}

std::string DpkgAdminFolder()
{
    std::lock_guard<std::mutex> lock(HookMutex());
    return g_dpkgAdminFolder;
}

void Reset()
{
    std::lock_guard<std::mutex> lock(HookMutex());
    g_dpkgAdminFolder.clear();
    g_versionFetchLimitMs = 0;
    g_timeScale = 1.0;
    g_waitObserver = nullptr;
    g_updateStarter = nullptr;
}

} // namespace UpkeeperTesting
