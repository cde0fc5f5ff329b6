#pragma once

#include "updater/SingleThreadManager.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

// Downloads one file over HTTP on a worker thread. Saving to a file streams
// the body into "<file>.part" (missing folders created) and renames it over
// the target once the whole body arrived; otherwise the body is kept in
// memory. A body larger than the limit is refused as a failed download, and
// a server that announces a huge length gets nothing reserved for it.
// Callers poll Done()/Result(); progress and outcome also reach Notify():
// 3 when the reply is accepted, percent * 65536 + 2 after each block,
// 1 on success, 0 on failure.
class CAsyncGetHttpFile : public CSingleThreadManager
{
public:
    CAsyncGetHttpFile() = default;
    ~CAsyncGetHttpFile() override;

    // Refused (false) while an earlier download still runs.
    bool StartDownload(const std::string &address, const std::string &filePath);

    // Done and result, read together.
    void State(bool *done, bool *result) const;
    bool Done() const;
    bool Result() const;

    static constexpr unsigned long long kDefaultMaxBytes = 256ULL * 1024 * 1024;
    static constexpr long kDefaultStallSeconds = 60;

    void SetSaveToFile(bool save) { m_saveToFile = save; }
    // Bodies above this many bytes fail the download.
    void SetMaxBytes(unsigned long long bytes) { m_maxBytes = bytes; }
    // A server that sends nothing for this long has dropped us.
    void SetStallLimitSeconds(long seconds) { m_stallSeconds = seconds; }
    void SetAgent(const std::string &agent) { m_agent = agent; }

    unsigned StatusCode() const { return m_statusCode.load(); }
    // The reply's content length, or -1 when it had none.
    long long Length() const { return m_length.load(); }
    unsigned long long Received() const { return m_received.load(); }
    // The reply's Last-Modified time, 0 when absent.
    std::time_t LastModified() const { return m_lastModified.load(); }
    // The whole body when not saving to a file; valid once the download is done.
    const std::string &Body() const { return m_buffer; }

    // Makes a pending transfer fail soon.
    void RequestStop() override;

private:
    void DownloadRoutine();
    bool Transfer();
    bool Accept(void *curl);
    bool Store(const char *data, std::size_t bytes);
    bool OpenPartFile();
    bool FinishFile();
    void DiscardPartFile();
    std::string PartPath() const { return m_filePath + ".part"; }

    static size_t OnData(char *data, size_t size, size_t count, void *self);
    static int OnProgress(void *self, long long, long long, long long, long long);

    mutable std::mutex m_lock;
    bool m_done = false;
    bool m_result = true;

    void *m_curl = nullptr; // the transfer in progress, for the worker only
    std::string m_address;
    std::string m_filePath;
    std::string m_agent;
    std::string m_buffer;
    std::FILE *m_partFile = nullptr; // for the worker only
    bool m_saveToFile = true;
    unsigned long long m_maxBytes = kDefaultMaxBytes;
    long m_stallSeconds = kDefaultStallSeconds;
    bool m_accepted = false;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<unsigned> m_statusCode{0};
    std::atomic<long long> m_length{0};
    std::atomic<unsigned long long> m_received{0};
    std::atomic<std::time_t> m_lastModified{0};
};
