#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

// The classroom's tracker: an opentracker started as this program's child on
// a free loopback port, so that students fetching the same lesson find each
// other and share pieces instead of each pulling the file from the school.
// Debian's build only tracks the info-hashes in its whitelist; the whitelist,
// its output and the folder it is confined to live in <content>/tracker.
class TrackerChild
{
public:
    explicit TrackerChild(std::string contentDir);
    ~TrackerChild();

    // Tries `preferredPort` first (the one used last time, so the announce
    // address in existing seed files stays valid), then free ports.
    bool Start(int preferredPort, std::string &error);
    void Stop();
    bool IsRunning() const { return m_pid > 0; }

    // Lets the tracker take announces for these v1 info-hashes (40 hex
    // digits). Returns once the tracker has read its new whitelist (or after
    // a few seconds, with a message on stderr). Safe from any thread.
    void Allow(const std::vector<std::string> &infoHashes);

    int Port() const { return m_port; }
    std::string AnnounceUrl() const
    {
        return m_port > 0 ? "http://127.0.0.1:" + std::to_string(m_port) + "/announce" : std::string();
    }
    std::string Folder() const { return m_folder; }
    std::string WhitelistPath() const { return m_folder + "/whitelist.txt"; }
    std::string OutputPath() const { return m_folder + "/output.log"; }

    // True when the text is 40 hex digits.
    static bool IsInfoHash(const std::string &text);

private:
    bool TryPort(int port, std::string &error);
    bool WriteWhitelist();
    // The tracker's bencoded answer to a "stopped" announce for the hash;
    // empty when what answers on the port is not a tracker.
    std::string AnnounceReply(const std::string &infoHash) const;
    // Whether the running tracker answers announces for the hash.
    bool Accepts(const std::string &infoHash) const;

    std::string m_folder;
    std::string m_program;
    int m_port = 0;
    pid_t m_pid = -1;
    mutable std::mutex m_mutex;
    std::set<std::string> m_allowed;
};
