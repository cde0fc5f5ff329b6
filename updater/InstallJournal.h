#pragma once

#include <functional>
#include <string>
#include <vector>

// The journal of one install into a program folder, so that an install cut
// short (killed, power lost) is finished or undone at the next start of the
// updater program or the client, before anything else touches the folder.
//
// The installer unpacks into ".update-new", writes ".update-journal" (every
// file it will put in place and whether an old one exists), then for each
// file moves the old one into ".update-old" and the new one in, and finally
// marks the journal committed. Recovery rolls back an uncommitted journal
// (old files back from ".update-old", added files removed) and finishes a
// committed one; in both cases the two folders and the journal go. While an
// install runs it holds a lock on ".update-lock", and recovery leaves a
// folder alone whose lock another process holds.
class InstallJournal
{
public:
    struct Entry {
        std::string path;  // relative to the program folder
        bool replaces = false; // an old file of that name exists
    };

    explicit InstallJournal(std::string programDirectory);
    ~InstallJournal();
    InstallJournal(const InstallJournal &) = delete;
    InstallJournal &operator=(const InstallJournal &) = delete;

    std::string StagingDirectory() const { return m_directory + "/.update-new"; }
    std::string BackupDirectory() const { return m_directory + "/.update-old"; }
    std::string JournalPath() const { return m_directory + "/.update-journal"; }

    // Takes the folder's install lock; false when another process holds it.
    bool Lock();
    // Finishes or undoes an earlier install that did not end; true when the
    // folder is clean afterwards (also when there was nothing to do).
    bool Recover();
    // Written and flushed to the disk before the first file moves; the
    // version is recorded in the configuration's "ver.ini" when a complete
    // install is found that did not get to record it.
    bool Begin(const std::vector<Entry> &entries, const std::string &version = std::string());
    // Every file is in place: from here on recovery finishes instead of undoing.
    bool Commit();
    // Removes the two folders and the journal.
    void Clean();

    // Recovery for a program folder, as the client and the updater program
    // do at start; returns false only when a half-done install could not be
    // put right.
    static bool RecoverFolder(const std::string &programDirectory);

    // Test hook: called at each step of an install (0 after the journal is
    // written, k after k files were swapped, -1 after the commit).
    using StepHook = std::function<void(int step)>;
    static void SetStepHook(StepHook hook);
    static void Step(int step);

private:
    bool WriteJournal(const std::string &text);
    bool RollBack(const std::vector<Entry> &entries);
    void RecordInstalledVersion(const std::string &version);

    std::string m_directory;
    int m_lockFile = -1;
};
