/*
 * Downloads one HTTP resource with libcurl on a worker thread. The body goes into m_buffer or,
 * when m_saveToFile is set, into a part file that is renamed onto the target once written and
 * synced. StartDownload resets the per-run fields and hands DownloadRoutine to Start.
 * DownloadRoutine runs Transfer and then FinishFile, and publishes m_done and m_result under
 * m_lock, the lock the State, Done and Result readers take. The libcurl callbacks OnData and
 * OnProgress watch m_stopRequested, set by RequestStop. Notify gets 3 on acceptance, percent ×
 * 65536 + 2 per chunk, then 1 or 0.
 */
#include "updater/AsyncGetHttpFile.h"

#include "updater/CurlGlobal.h"
#include "updater/UpkeeperLog.h"

#include <filesystem>
#include <system_error>
#include <unistd.h>

CAsyncGetHttpFile::~CAsyncGetHttpFile()
{
    // Stop is called before any member is destroyed.
    Stop();
}

bool CAsyncGetHttpFile::StartDownload(const std::string &address, const std::string &filePath)
{
    // While a download runs, its fields stay untouched; a second start is refused and logged.
    if (IsRunning()) {
        UpkeeperLog("download of %s refused: %s is still downloading", address.c_str(), m_address.c_str());
        return false;
    }
    // Join runs before any field of the earlier run is overwritten.
    Join();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // m_done turns false before the thread starts, so a caller polling right after a
        // successful start does not see the earlier run's result.
        m_done = false;
        m_result = true;
    }
    m_address = address;
    m_filePath = filePath;
    m_statusCode = 0;
    m_length = 0;
    m_received = 0;
    m_lastModified = 0;
    m_accepted = false;
    m_stopRequested = false;
    m_buffer.clear();
    // If the thread cannot start, the run is reported at once as done and failed.
    if (!Start([this] { DownloadRoutine(); })) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_done = true;
        m_result = false;
        return false;
    }
    return true;
}

void CAsyncGetHttpFile::State(bool *done, bool *result) const
{
    // Both flags are read under one lock, so done and result come from the same moment.
    std::lock_guard<std::mutex> lock(m_lock);
    *done = m_done;
    *result = m_result;
}

bool CAsyncGetHttpFile::Done() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_done;
}

bool CAsyncGetHttpFile::Result() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_result;
}

void CAsyncGetHttpFile::RequestStop()
{
    // Only sets the flag. The worker notices it at its next OnData or OnProgress call, and
    // Transfer then reports failure even if libcurl finished.
    m_stopRequested = true;
}

void CAsyncGetHttpFile::DownloadRoutine()
{
    bool outcome = false;
    // Nothing a server sends may end the host process: whatever goes wrong on
    // this thread is a failed download.
    try {
        outcome = Transfer();
        if (outcome && m_saveToFile)
            outcome = FinishFile();
    } catch (const std::exception &error) {
        UpkeeperLog("download of %s failed: %s", m_address.c_str(), error.what());
        outcome = false;
    } catch (...) {
        UpkeeperLog("download of %s failed", m_address.c_str());
        outcome = false;
    }
    // On failure any part file is removed and an in-memory body is released. Swapping with an
    // empty string frees the buffer's storage, which clear would keep.
    if (!outcome) {
        DiscardPartFile();
        if (!m_saveToFile)
            std::string().swap(m_buffer);
    }
    // Notify comes before m_done is set, so a listener told of the end may still read Done() as
    // false.
    Notify(outcome ? 1 : 0);
    std::lock_guard<std::mutex> lock(m_lock);
    m_result = outcome;
    m_done = true;
}

bool CAsyncGetHttpFile::Transfer()
{
    EnsureCurlInitialised();
    CURL *curl = curl_easy_init();
    if (!curl) {
        UpkeeperLog("download of %s: no transfer handle", m_address.c_str());
        return false;
    }
    m_curl = curl;
    ApplyCommonCurlOptions(curl, m_address);
    // Every start asks for the whole file from its first byte.
    curl_slist *headers = curl_slist_append(nullptr, "Range: bytes=0-");
    headers = curl_slist_append(headers, "Pragma: no-cache");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (!m_agent.empty())
        curl_easy_setopt(curl, CURLOPT_USERAGENT, m_agent.c_str());
    curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    // With a limit of 1 byte per second over m_stallSeconds, a transfer that receives nothing for
    // that long is aborted.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_stallSeconds);
    // A server that announces more than the limit is refused before any byte.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(m_maxBytes));
    // The callbacks are static; this is passed as their user pointer.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CAsyncGetHttpFile::OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CAsyncGetHttpFile::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    // libcurl calls the progress function only when NOPROGRESS is 0, and that function lets a stop
    // take effect while no data arrives.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    bool ok = code == CURLE_OK;
    if (ok && !m_accepted)
        ok = Accept(curl); // an empty body never reached OnData
    // A failure after acceptance is logged with the bytes received. A failure before any status
    // and without a stop request is logged with libcurl's error. A refused status was already
    // logged by Accept.
    if (code != CURLE_OK && m_accepted)
        UpkeeperLog("download of %s failed after %llu bytes: %s", m_address.c_str(), m_received.load(),
                    curl_easy_strerror(code));
    else if (code != CURLE_OK && !m_stopRequested && m_statusCode == 0)
        UpkeeperLog("download of %s failed: %s", m_address.c_str(), curl_easy_strerror(code));
    if (m_stopRequested) {
        UpkeeperLog("download of %s stopped on request", m_address.c_str());
        ok = false;
    }
    // The header list is freed only after perform, because libcurl uses it during the transfer.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    m_curl = nullptr;
    return ok;
}

bool CAsyncGetHttpFile::Accept(void *handle)
{
    CURL *curl = static_cast<CURL *>(handle);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    m_statusCode = static_cast<unsigned>(status);
    // Only 200 and 206 pass. A 404, for example, is refused, with its status kept in m_statusCode.
    if (status != 200 && status != 206) {
        UpkeeperLog("download of %s refused: HTTP status %ld", m_address.c_str(), status);
        return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // The announced length is only a claim: it sizes the progress, never a buffer.
    if (length > 0 && static_cast<unsigned long long>(length) > m_maxBytes) {
        UpkeeperLog("download of %s refused: %lld bytes announced, at most %llu taken", m_address.c_str(),
                    static_cast<long long>(length), m_maxBytes);
        return false;
    }
    m_length = length;
    curl_off_t modified = -1;
    curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &modified);
    // A missing server date comes back as -1 and is stored as 0.
    m_lastModified = modified > 0 ? static_cast<std::time_t>(modified) : 0;
    // The part file is opened only after the status and length checks pass, so a refused response
    // leaves no file.
    if (m_saveToFile && !OpenPartFile())
        return false;
    m_accepted = true;
    Notify(3);
    return true;
}

size_t CAsyncGetHttpFile::OnData(char *data, size_t size, size_t count, void *self)
{
    auto *download = static_cast<CAsyncGetHttpFile *>(self);
    // Called from inside libcurl: nothing may be thrown through it.
    try {
        const size_t bytes = size * count;
        // Returning 0 for a nonempty chunk makes libcurl end the transfer with a write error.
        if (download->m_stopRequested)
            return 0;
        if (!download->m_accepted && !download->Accept(download->m_curl))
            return 0; // fails the transfer
        if (!download->Store(data, bytes))
            return 0;
        download->m_received += bytes;
        const long long length = download->m_length.load();
        // With 300 of an announced 1200 bytes received, 300 × 100 / 1200 = 25, and 25 × 65536 + 2
        // = 1638402 goes to Notify. An unknown length reports 0.
        long long percent = length > 0 ? static_cast<long long>(download->m_received.load() * 100 / length) : 0;
        if (percent > 100)
            percent = 100; // a server may send more than it announced
        download->Notify(static_cast<int>(percent * 65536 + 2));
        return bytes;
    } catch (...) {
        UpkeeperLog("download of %s: body not kept", download->m_address.c_str());
        return 0;
    }
}

bool CAsyncGetHttpFile::Store(const char *data, std::size_t bytes)
{
    // The limit is checked before storing: with a limit of 1000 and 900 bytes received, a 200-byte
    // chunk is refused whole rather than cut.
    if (m_received.load() + bytes > m_maxBytes) {
        UpkeeperLog("download of %s refused: the body passes %llu bytes", m_address.c_str(), m_maxBytes);
        return false;
    }
    if (!m_saveToFile) {
        m_buffer.append(data, bytes);
        return true;
    }
    if (!m_partFile || std::fwrite(data, 1, bytes, m_partFile) != bytes) {
        UpkeeperLog("download of %s: %s not written", m_address.c_str(), PartPath().c_str());
        return false;
    }
    return true;
}

int CAsyncGetHttpFile::OnProgress(void *self, long long, long long, long long, long long)
{
    // A nonzero return makes libcurl abort the transfer.
    return static_cast<CAsyncGetHttpFile *>(self)->m_stopRequested ? 1 : 0;
}

bool CAsyncGetHttpFile::OpenPartFile()
{
    namespace fs = std::filesystem;
    const fs::path target(m_filePath);
    std::error_code error;
    // Missing parent folders are created. A target with no folder part is opened relative to the
    // working directory.
    if (target.has_parent_path() && !fs::is_directory(target.parent_path(), error)) {
        fs::create_directories(target.parent_path(), error);
        if (error) {
            UpkeeperLog("download of %s: folder %s not created: %s", m_address.c_str(),
                        target.parent_path().c_str(), error.message().c_str());
            return false;
        }
    }
    // "wb" truncates a part file left from an earlier run.
    m_partFile = std::fopen(PartPath().c_str(), "wb");
    if (!m_partFile) {
        UpkeeperLog("download of %s: %s not created", m_address.c_str(), PartPath().c_str());
        return false;
    }
    return true;
}

bool CAsyncGetHttpFile::FinishFile()
{
    // If no part file is open by now, one is opened so the rename has a file to move.
    if (!m_partFile && !OpenPartFile())
        return false;
    // fflush moves the stdio buffer to the system and fsync moves it to disk, both before the
    // rename, so the target name does not point at unwritten data.
    const bool flushed = std::fflush(m_partFile) == 0 && fsync(fileno(m_partFile)) == 0;
    const bool closed = std::fclose(m_partFile) == 0;
    // The pointer is cleared even when fclose fails, so DiscardPartFile does not close the file a
    // second time.
    m_partFile = nullptr;
    if (!flushed || !closed) {
        UpkeeperLog("download of %s: %s not written", m_address.c_str(), PartPath().c_str());
        return false;
    }
    // Only a complete body ever carries the target's name.
    if (std::rename(PartPath().c_str(), m_filePath.c_str()) != 0) {
        UpkeeperLog("download of %s: %s not written", m_address.c_str(), m_filePath.c_str());
        return false;
    }
    return true;
}

void CAsyncGetHttpFile::DiscardPartFile()
{
    if (m_partFile) {
        std::fclose(m_partFile);
        m_partFile = nullptr;
    }
    // The part file is removed only in file mode with a target set; std::remove on a missing file
    // just returns an error.
    if (m_saveToFile && !m_filePath.empty())
        std::remove(PartPath().c_str());
}
