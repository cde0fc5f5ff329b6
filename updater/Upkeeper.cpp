/*
 * Runs the update watcher: a single thread that first recovers an interrupted install, then loops
 * in Run, waiting on the auto-reset event m_wakeUp between checks. A check that finds a new
 * version consults the attempt record in "ver.ini" and downloads the updater program into the
 * configuration folder through m_downloader. It then asks the host with notification code 0,
 * records the start and spawns the updater, after which the process exits. A host whose folder
 * belongs to the package manager takes the AnnounceNewVersion path instead, which remembers the
 * last announced version in "package.ini". m_stop and the event let the destructor end the loop.
 */
#include "updater/Upkeeper.h"

#include "updater/IniFile.h"
#include "updater/InstallJournal.h"
#include "updater/PackageOwnership.h"
#include "updater/UpdateAttempts.h"
#include "updater/UpdaterLaunch.h"
#include "updater/UpkeeperLog.h"
#include "updater/UpkeeperPaths.h"
#include "updater/UpkeeperTesting.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// Together these bound the wait for a download to about 1000 × 120 ms, which is two minutes plus
// the time spent in State.
const int kDownloadPolls = 1000;
const long long kDownloadPollMs = 120;

} // namespace

CUpkeeper &CUpkeeper::Instance()
{
    // Never destroyed: its thread may still run while the process exits.
    static CUpkeeper *instance = new CUpkeeper;
    return *instance;
}

CUpkeeper::CUpkeeper()
    : m_hostDirectory(HostProgramDirectory())
{
}

CUpkeeper::CUpkeeper(std::string hostDirectory, std::string configDirectory)
    : m_hostDirectory(std::move(hostDirectory))
    , m_configDirectory(std::move(configDirectory))
{
}

// Used only for watchers built directly, since Instance never deletes its object. The order
// matters: stop is set, the current wait is woken and the download is asked to stop, so the loop
// and the polling both end before the join.
CUpkeeper::~CUpkeeper()
{
    m_stop = 1;
    m_wakeUp.Set();
    m_downloader.RequestStop();
    if (m_thread.joinable())
        m_thread.join();
    m_downloader.Stop();
}

std::string CUpkeeper::ConfigDirectory()
{
    std::lock_guard<std::mutex> lock(m_configMutex);
    // The folder is resolved lazily and under the mutex, because both the watcher thread and
    // IsNeedUpdate's caller reach it; the test constructor may supply it ready-made.
    if (m_configDirectory.empty())
        m_configDirectory = ConfigDirectoryFor(m_hostDirectory);
    return m_configDirectory;
}

void *CUpkeeper::StartWatcher(UpkeeperNotifyFunction notify)
{
    // This is stored outside the lock and before the started test, so every call replaces the
    // function even when the thread already runs.
    m_notify = notify;
    std::lock_guard<std::mutex> lock(m_startMutex);
    if (!m_started.load()) {
        try {
            m_thread = std::thread([this] {
                // Whatever a server sends, the host process goes on.
                try {
                    // An update cut short is put right before any new check.
                    InstallJournal::RecoverFolder(m_hostDirectory);
                    Run();
                } catch (const std::exception &error) {
                    UpkeeperLog("watcher ended: %s", error.what());
                } catch (...) {
                    UpkeeperLog("watcher ended by an unknown error");
                }
                m_ended = true;
            });
            // The flag is set only after the thread exists, so a failed start leaves it false and
            // a later call can try again.
            m_started = true;
        } catch (const std::system_error &error) {
            UpkeeperLog("watcher thread did not start: %s", error.what());
            return nullptr;
        }
    }
    // A repeated call returns the handle of the thread started first.
    return reinterpret_cast<void *>(m_thread.native_handle());
}

int CUpkeeper::UpdateNow()
{
    if (!m_started.load())
        return 0;
    // Passes on what m_wakeUp.Set reports.
    return m_wakeUp.Set() ? 1 : 0;
}

bool CUpkeeper::IsNeedUpdate()
{
    return Check().available;
}

VersionCheckResult CUpkeeper::Check()
{
    try {
        // Any exception is logged and becomes a default-constructed result, so the watcher loop
        // goes on.
        return RunVersionCheck(ConfigDirectory(), VersionFileAddress());
    } catch (const std::exception &error) {
        UpkeeperLog("version check failed: %s", error.what());
    } catch (...) {
        UpkeeperLog("version check failed");
    }
    return VersionCheckResult();
}

void CUpkeeper::Notify(int code)
{
    if (UpkeeperNotifyFunction notify = m_notify.load())
        notify(code);
}

bool CUpkeeper::WaitForWakeUp(long long milliseconds)
{
    UpkeeperTesting::ObserveWait(milliseconds);
    const double scale = UpkeeperTesting::TimeScale();
    // The testing hook sees the unscaled time; for example, a scale of 0.001 turns kUpToDateMs
    // (86400000) into a wait of 86400 ms.
    return m_wakeUp.Wait(static_cast<long long>(static_cast<double>(milliseconds) * scale));
}

long CUpkeeper::PackagedVersion()
{
    return UPKEEPER_PACKAGED_VERSION;
}

void CUpkeeper::Run()
{
    const bool packaged = PackageOwnership::IsPackageManaged(m_hostDirectory);
    if (packaged)
        UpkeeperLog("the program folder %s belongs to the package manager: new versions are announced, not installed",
                    m_hostDirectory.c_str());
    // The first check comes 3 s after start; requested records whether a wait ended on
    // DLUpdateNow, which only the package-managed path uses.
    bool requested = WaitForWakeUp(kFirstWaitMs);
    while (m_stop.load() == 0) {
        if (packaged) {
            requested = WaitForWakeUp(AnnounceNewVersion(requested));
            continue;
        }
        const VersionCheckResult check = Check();
        // When up to date, the next check is after a day; after an inconclusive check it is after
        // two minutes.
        long long nextWait = check.upToDate ? kUpToDateMs : kRetryCheckMs;
        if (check.available) {
            const std::string localPath = ConfigDirectory() + "ver.ini";
            CIniFile local(localPath);
            local.Load();
            // A version that failed is not offered in a loop, and a failure
            // never stops later versions from being offered.
            if (!UpdateAttempts::MayOffer(local, check.serverVersion, static_cast<long long>(std::time(nullptr)))) {
                Notify(2);
                // The hold skips nextWait and checks again in ten minutes.
                WaitForWakeUp(kHeldOffMs);
                continue;
            }
            // With no download address there is nothing to fetch, so the host is asked at once.
            bool downloaded = true;
            if (!check.downloadAddress.empty()) {
                downloaded = DownloadUpdater(check.downloadAddress);
                if (downloaded && !check.serverList.empty()) {
                    // The file is reloaded so that the write starts from its current contents
                    // rather than from the copy read before the download.
                    local.Load();
                    local.Set("update", "updateFile", check.serverList);
                    if (!local.Save())
                        UpkeeperLog("%s not written", localPath.c_str());
                }
            }
            if (!downloaded) {
                nextWait = kRetryDownloadMs;
            } else {
                const UpkeeperNotifyFunction notify = m_notify.load();
                // A host that declines is asked again in four hours; without a notification
                // function the update starts unasked.
                if (notify && !notify(0)) {
                    WaitForWakeUp(kAskAgainMs);
                    continue;
                }
                StartUpdate();
                // In tests the starter returns, and this return ends the thread.
                return;
            }
        }
        Notify(2);
        // This wait is also reached after a failed download, with a ten-minute wait.
        WaitForWakeUp(nextWait);
    }
}

long long CUpkeeper::AnnounceNewVersion(bool requested)
{
    VersionCheckResult check;
    try {
        check = RunPackagedVersionCheck(ConfigDirectory(), VersionFileAddress(), PackagedVersion());
    } catch (const std::exception &error) {
        UpkeeperLog("version check failed: %s", error.what());
    } catch (...) {
        UpkeeperLog("version check failed");
    }
    if (!check.available) {
        Notify(2);
        return check.upToDate ? kUpToDateMs : kRetryCheckMs;
    }
    const long version = CIniFile::ToNumber(check.serverVersion);
    // The version is set before the repeat test below, so AnnouncedVersion reports it even when it
    // is not announced again.
    m_announcedVersion = version;
    // Once per version on its own; a check the student asked for always answers.
    const std::string recordPath = ConfigDirectory() + "package.ini";
    CIniFile record(recordPath);
    record.Load();
    // Recorded "105" and server "106": 105 < 106, so the version is announced; a later unrequested
    // check of "106" finds 106 >= 106 and stays silent.
    if (!requested && CIniFile::ToNumber(record.Get("notice", "version")) >= version) {
        UpkeeperLog("version %ld for the package manager was announced before", version);
        return kUpToDateMs;
    }
    record.Set("notice", "version", check.serverVersion);
    // The notice is sent even when the record cannot be saved.
    if (!record.Save())
        UpkeeperLog("%s not written: version %ld may be announced again", recordPath.c_str(), version);
    UpkeeperLog("version %ld announced for the package manager to install", version);
    Notify(3);
    return kUpToDateMs;
}

bool CUpkeeper::DownloadUpdater(const std::string &address)
{
    const std::string target = ConfigDirectory() + "Updater";
    if (!m_downloader.StartDownload(address, target))
        return false;
    bool done = false;
    bool result = true;
    // The loop ends when the download is done, when the watcher is stopped, or when the poll limit
    // is reached; result is read only once done is true.
    for (int poll = 0; poll < kDownloadPolls && m_stop.load() == 0; ++poll) {
        m_downloader.State(&done, &result);
        if (done)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(kDownloadPollMs));
    }
    if (!done) {
        // A download still running has not succeeded: counting it as done
        // would record a partial updater program as the current one.
        UpkeeperLog("download of %s did not finish in time", address.c_str());
        m_downloader.Stop();
        return false;
    }
    if (!result)
        UpkeeperLog("download of %s failed", address.c_str());
    return result;
}

void CUpkeeper::StartUpdate()
{
    const std::string localPath = ConfigDirectory() + "ver.ini";
    CIniFile local(localPath);
    local.Load();
    // The start is recorded before the spawn, so a watcher that runs after a killed updater finds
    // updateTime and holds the version for the retry window.
    UpdateAttempts::RecordStart(local, static_cast<long long>(std::time(nullptr)));
    if (!local.Save())
        UpkeeperLog("%s not written", localPath.c_str());

    if (const UpkeeperTesting::UpdateStarter starter = UpkeeperTesting::CurrentUpdateStarter()) {
        starter(UpdaterArguments(m_hostDirectory));
        return;
    }
    StartUpdaterProgram(m_hostDirectory);
    // The updater replaces the host's files: the host ends at once, even when
    // the start failed.
    std::fflush(nullptr);
    _exit(0);
}

std::string CUpkeeper::FormatUpdateTime(long long time)
{
    return UpdateAttempts::FormatTime(time);
}
