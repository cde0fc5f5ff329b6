#include "updater/InstallJournal.h"

#include "updater/IniFile.h"
#include "updater/UpdateAttempts.h"
#include "updater/UpkeeperLog.h"
#include "updater/UpkeeperPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

const char kHeader[] = "vantro-install 1";
const char kCommitted[] = "committed";

std::mutex &HookMutex()
{
    static std::mutex mutex;
    return mutex;
}

InstallJournal::StepHook &Hook()
{
    static InstallJournal::StepHook hook;
    return hook;
}

bool SyncPath(const std::string &path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

std::string WithoutSlash(std::string directory)
{
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    return directory;
}

} // namespace

InstallJournal::InstallJournal(std::string programDirectory)
    : m_directory(WithoutSlash(std::move(programDirectory)))
{
}

InstallJournal::~InstallJournal()
{
    if (m_lockFile >= 0)
        ::close(m_lockFile); // releases the lock
}

bool InstallJournal::Lock()
{
    if (m_lockFile >= 0)
        return true;
    m_lockFile = ::open((m_directory + "/.update-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_lockFile < 0) {
        UpkeeperLog("install lock of %s not opened", m_directory.c_str());
        return false;
    }
    if (::flock(m_lockFile, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFile);
        m_lockFile = -1;
        return false;
    }
    return true;
}

bool InstallJournal::WriteJournal(const std::string &text)
{
    const std::string part = JournalPath() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            return false;
    }
    // The journal must be on the disk before any file it describes moves.
    if (!SyncPath(part, O_RDONLY) || std::rename(part.c_str(), JournalPath().c_str()) != 0)
        return false;
    return SyncPath(m_directory, O_RDONLY | O_DIRECTORY);
}

bool InstallJournal::Begin(const std::vector<Entry> &entries, const std::string &version)
{
    std::ostringstream text;
    text << kHeader << "\n";
    if (!version.empty())
        text << "V " << version << "\n";
    for (const Entry &entry : entries)
        text << (entry.replaces ? "R " : "A ") << entry.path << "\n";
    return WriteJournal(text.str());
}

bool InstallJournal::Commit()
{
    std::ifstream in(JournalPath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    in.close();
    SyncPath(m_directory, O_RDONLY | O_DIRECTORY); // the renames of the swap first
    return WriteJournal(text.str() + kCommitted + "\n");
}

void InstallJournal::Clean()
{
    std::error_code error;
    fs::remove_all(StagingDirectory(), error);
    fs::remove_all(BackupDirectory(), error);
    fs::remove(JournalPath(), error);
    fs::remove(JournalPath() + ".part", error);
    SyncPath(m_directory, O_RDONLY | O_DIRECTORY);
}

bool InstallJournal::RollBack(const std::vector<Entry> &entries)
{
    bool restored = true;
    std::error_code error;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const fs::path target = fs::path(m_directory) / it->path;
        const fs::path backup = fs::path(BackupDirectory()) / it->path;
        const fs::path staged = fs::path(StagingDirectory()) / it->path;
        if (it->replaces) {
            // Moved aside (and perhaps replaced): the old file goes back over
            // whatever is there. Not moved aside yet: the old file is in place.
            if (fs::exists(fs::symlink_status(backup, error))) {
                if (std::rename(backup.c_str(), target.c_str()) != 0) {
                    UpkeeperLog("install recovery: %s not restored", target.c_str());
                    restored = false;
                }
            }
        } else if (!fs::exists(fs::symlink_status(staged, error))
                   && fs::exists(fs::symlink_status(target, error))) {
            // Added by the install: the staged copy was moved in.
            fs::remove(target, error);
        }
    }
    return restored;
}

bool InstallJournal::Recover()
{
    std::error_code error;
    if (!fs::exists(JournalPath(), error)) {
        // No install was under way. Unpacked files left over are only copies;
        // old files without a journal are all that an install that kept none
        // left of them, so they are kept under another name.
        fs::remove_all(StagingDirectory(), error);
        if (fs::exists(BackupDirectory(), error)) {
            const std::string kept = BackupDirectory() + "-" + std::to_string(static_cast<long long>(::time(nullptr)));
            UpkeeperLog("old files without an install journal kept in %s", kept.c_str());
            std::rename(BackupDirectory().c_str(), kept.c_str());
        }
        return true;
    }
    std::ifstream in(JournalPath(), std::ios::binary);
    std::string line;
    std::getline(in, line);
    if (line != kHeader) {
        UpkeeperLog("install journal %s unreadable: left alone", JournalPath().c_str());
        return false;
    }
    std::vector<Entry> entries;
    std::string version;
    bool committed = false;
    while (std::getline(in, line)) {
        if (line == kCommitted)
            committed = true;
        else if (line.size() > 2 && line[0] == 'V' && line[1] == ' ')
            version = line.substr(2);
        else if (line.size() > 2 && (line[0] == 'R' || line[0] == 'A') && line[1] == ' ')
            entries.push_back({line.substr(2), line[0] == 'R'});
    }
    in.close();
    if (committed) {
        UpkeeperLog("install into %s was complete: cleaning up", m_directory.c_str());
        RecordInstalledVersion(version);
        Clean();
        return true;
    }
    UpkeeperLog("install into %s was cut short: rolling back %zu files", m_directory.c_str(), entries.size());
    if (!RollBack(entries)) {
        // Keep the journal and the old copies for the next attempt.
        return false;
    }
    Clean();
    return true;
}

void InstallJournal::RecordInstalledVersion(const std::string &version)
{
    // The install ended before its version was written down: the files are
    // that version's, so the record must say so too.
    if (version.empty())
        return;
    CIniFile local(ConfigDirectoryFor(m_directory + "/") + "ver.ini");
    local.Load();
    if (local.Get("update", "VERSION") == version && !local.Has("time", "updateTime"))
        return;
    local.Set("update", "VERSION", version);
    UpdateAttempts::RecordSuccess(local);
    if (!local.Save())
        UpkeeperLog("installed version %s not recorded in %s", version.c_str(), local.Path().c_str());
}

bool InstallJournal::RecoverFolder(const std::string &programDirectory)
{
    InstallJournal journal(programDirectory);
    std::error_code error;
    // The usual case, and the only one in a folder this user may not write:
    // no install left anything behind, so there is nothing to lock.
    if (!fs::exists(journal.JournalPath(), error) && !fs::exists(journal.StagingDirectory(), error)
        && !fs::exists(journal.BackupDirectory(), error))
        return true;
    if (!journal.Lock()) {
        UpkeeperLog("install into %s is under way elsewhere: not recovered", programDirectory.c_str());
        return true;
    }
    return journal.Recover();
}

void InstallJournal::SetStepHook(StepHook hook)
{
    std::lock_guard<std::mutex> lock(HookMutex());
    Hook() = std::move(hook);
}

void InstallJournal::Step(int step)
{
    StepHook hook;
    {
        std::lock_guard<std::mutex> lock(HookMutex());
        hook = Hook();
    }
    if (hook)
        hook(step);
}
