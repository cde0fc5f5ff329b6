#include "server/TrackerChild.h"

#include "server/ChildProcess.h"
#include "server/LoopbackPort.h"

#include <httplib.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace
{

constexpr int kStartWaitMs = 10000;
constexpr int kReloadWaitMs = 5000;

// Turns each pair of hex digits into "%XX", so a 40-digit hash goes into the query as its 20 raw
// bytes. A trailing odd digit is dropped.
std::string PercentEncodedBytes(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += "%" + hex.substr(i, 2);
    return out;
}

} // namespace

TrackerChild::TrackerChild(std::string contentDir)
    : m_folder(std::move(contentDir) + "/tracker")
{
}

TrackerChild::~TrackerChild() { Stop(); }

bool TrackerChild::IsInfoHash(const std::string &text)
{
    if (text.size() != 40)
        return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

bool TrackerChild::Start(int preferredPort, std::string &error)
{
    m_program = ChildProcess::FindProgram("opentracker");
    if (m_program.empty()) {
        error = "opentracker is not installed (it lets students of a class find each other)";
        return false;
    }
    // The tracker confines itself to this folder and reads its whitelist
    // there after dropping root for an unprivileged account.
    mkdir(m_folder.c_str(), 0755);
    chmod(m_folder.c_str(), 0755);
    if (!WriteWhitelist()) {
        error = "cannot write " + WhitelistPath();
        return false;
    }
    return LoopbackPort::StartOnFreePort(
        preferredPort, "the tracker", [&](int port) { return TryPort(port, error); }, error);
}

bool TrackerChild::TryPort(int port, std::string &error)
{
    // Set before probing, because AnnounceReply builds its address from m_port.
    m_port = port;
    const std::string portText = std::to_string(port);
    // Only TCP: every client announces over HTTP to the address in the seed.
    const std::vector<std::string> arguments
        = { m_program, "-i", "127.0.0.1", "-p", portText, "-d", m_folder, "-w", "whitelist.txt" };
    m_pid = ChildProcess::Spawn(arguments, m_folder, OutputPath(), true);
    if (m_pid < 0) {
        error = "cannot start opentracker";
        m_port = 0;
        return false;
    }
    // Polls every 20 ms for up to 10 s. A child that exits ends the wait early.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!ChildProcess::IsRunning(m_pid))
            break;
        // An answer to an announce, not just an open port: another program
        // could have taken the port first.
        if (LoopbackPort::Answers(port) && !AnnounceReply(std::string(40, '0')).empty()
            && ChildProcess::IsRunning(m_pid))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream output(OutputPath());
    std::string lines((std::istreambuf_iterator<char>(output)), std::istreambuf_iterator<char>());
    // Keeps the last 400 characters of the tracker's output, which is enough for its closing error
    // messages.
    if (lines.size() > 400)
        lines = lines.substr(lines.size() - 400);
    error = "opentracker did not start on port " + portText + ":\n" + lines;
    Stop();
    return false;
}

bool TrackerChild::WriteWhitelist()
{
    // Written beside and renamed over, so the tracker never reads half a list.
    const std::string temporary = WhitelistPath() + ".part";
    {
        std::ofstream out(temporary, std::ios::trunc);
        // One lower-case hash per line, in sorted set order. An empty set writes an empty file.
        for (const std::string &hash : m_allowed)
            out << hash << "\n";
        out.close();
        if (!out)
            return false;
    }
    // 0644 lets the tracker read the list after it drops root.
    chmod(temporary.c_str(), 0644);
    return std::rename(temporary.c_str(), WhitelistPath().c_str()) == 0;
}

void TrackerChild::Allow(const std::vector<std::string> &infoHashes)
{
    std::string probe;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        bool added = false;
        // The copy is lowered so that the same hash in either case is stored once.
        for (std::string hash : infoHashes) {
            for (char &c : hash)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!IsInfoHash(hash)) {
                std::fprintf(stderr, "Tracker: not an info-hash: %s\n", hash.c_str());
                continue;
            }
            if (m_allowed.insert(hash).second) {
                added = true;
                // Only the last newly added hash is probed. The whole file is reloaded at once, so
                // its acceptance stands for the rest.
                probe = hash;
            }
        }
        if (!added)
            return;
        if (!WriteWhitelist()) {
            std::fprintf(
                stderr, "Tracker: cannot write %s; new lessons are not tracked\n", WhitelistPath().c_str());
            return;
        }
        // With no tracker running, only the file changes; Start reads it later.
        if (m_pid <= 0)
            return;
        // SIGHUP is sent under the lock, but the wait below runs outside it so other callers are
        // not held for up to 5 s.
        kill(m_pid, SIGHUP);
    }
    // The tracker reloads on its own thread: wait until it takes the newest
    // hash, so a seed published after this call is tracked from its first
    // announce.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReloadWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(probe))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "Tracker: the whitelist was not reloaded within %d ms\n", kReloadWaitMs);
}

std::string TrackerChild::AnnounceReply(const std::string &infoHash) const
{
    if (m_port <= 0)
        return std::string();
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(1, 0);
    client.set_read_timeout(2, 0);
    // A "stopped" announce leaves no peer behind.
    const auto reply = client.Get("/announce?info_hash=" + PercentEncodedBytes(infoHash)
        + "&peer_id=-VT0100-whitelistchk&port=1&left=0&event=stopped&compact=1");
    if (!reply || reply->status != 200)
        return std::string();
    // Bencoded: either a failure reason or the announce interval.
    const std::string &body = reply->body;
    if (body.find("failure reason") == std::string::npos && body.find("interval") == std::string::npos)
        return std::string();
    return body;
}

bool TrackerChild::Accepts(const std::string &infoHash) const
{
    const std::string reply = AnnounceReply(infoHash);
    // A "failure reason" answer means the tracker refused the hash, which happens when it is not
    // in the loaded whitelist.
    return !reply.empty() && reply.find("failure reason") == std::string::npos;
}

void TrackerChild::Stop()
{
    // m_pid is reset to -1 after a stop, so repeated calls, including the one from the destructor,
    // do nothing.
    if (m_pid <= 0)
        return;
    ChildProcess::Stop(m_pid);
    m_pid = -1;
}
