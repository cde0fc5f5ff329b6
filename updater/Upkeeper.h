#pragma once

#include "updater/AsyncGetHttpFile.h"
#include "updater/AutoResetEvent.h"
#include "updater/UpkeeperApi.h"
#include "updater/VersionCheck.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

// The update watcher: one thread that checks the update server from time to
// time and on request, fetches the updater program when a new one is listed,
// asks the host through its notification function and starts the update.
class CUpkeeper
{
public:
    static constexpr long long kFirstWaitMs = 3000;
    static constexpr long long kRetryCheckMs = 120000;
    static constexpr long long kRetryDownloadMs = 600000;
    static constexpr long long kAskAgainMs = 14400000;
    static constexpr long long kUpToDateMs = 86400000;
    // A version held back after a failure: look again in ten minutes, so that
    // a newer one is offered soon.
    static constexpr long long kHeldOffMs = 600000;

    // The one watcher of the process, for the host program's folder.
    static CUpkeeper &Instance();

    CUpkeeper();
    // A watcher for other folders (tests).
    CUpkeeper(std::string hostDirectory, std::string configDirectory);
    CUpkeeper(const CUpkeeper &) = delete;
    CUpkeeper &operator=(const CUpkeeper &) = delete;
    virtual ~CUpkeeper();

    // Stores the notification function (a later call replaces it) and starts
    // the watcher thread once; returns the thread's handle.
    void *StartWatcher(UpkeeperNotifyFunction notify);
    // Ends the current wait early; 0 when the watcher was never started.
    int UpdateNow();
    // One check on the caller's thread.
    bool IsNeedUpdate();
    bool HasEnded() const { return m_ended.load(); }
    // The newest version announced to a host the package manager installed
    // (notification code 3); 0 before the first.
    long AnnouncedVersion() const { return m_announcedVersion.load(); }
    // The update server's VERSION this build is: what a package-managed copy
    // compares the server's with.
    static long PackagedVersion();

    // The watcher loop.
    virtual void Run();

    std::string HostDirectory() const { return m_hostDirectory; }
    std::string ConfigDirectory();

    static std::string FormatUpdateTime(long long time);

private:
    VersionCheckResult Check();
    bool DownloadUpdater(const std::string &address);
    void StartUpdate();
    void Notify(int code);
    // True when the wait ended on a request (DLUpdateNow).
    bool WaitForWakeUp(long long milliseconds);
    // One check for a package-managed host; returns the next wait.
    long long AnnounceNewVersion(bool requested);

    std::string m_hostDirectory;
    std::string m_configDirectory;
    std::mutex m_configMutex;
    std::atomic<UpkeeperNotifyFunction> m_notify{nullptr};
    CAutoResetEvent m_wakeUp;
    std::atomic<int> m_stop{0};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_ended{false};
    std::atomic<long> m_announcedVersion{0};
    std::mutex m_startMutex;
    std::thread m_thread;
    CAsyncGetHttpFile m_downloader;
};
