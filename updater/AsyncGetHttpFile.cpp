#include "updater/AsyncGetHttpFile.h"

#include "updater/CurlGlobal.h"
#include "updater/UpkeeperLog.h"

#include <filesystem>
#include <fstream>
#include <system_error>

CAsyncGetHttpFile::~CAsyncGetHttpFile()
{
    Stop();
}

bool CAsyncGetHttpFile::StartDownload(const std::string &address, const std::string &filePath)
{
    if (IsRunning()) {
        UpkeeperLog("download of %s refused: %s is still downloading", address.c_str(), m_address.c_str());
        return false;
    }
    Join();
    {
        std::lock_guard<std::mutex> lock(m_lock);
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
    m_stopRequested = true;
}

void CAsyncGetHttpFile::DownloadRoutine()
{
    bool outcome = Transfer();
    if (outcome && m_saveToFile)
        outcome = WriteFile();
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
    // A server that stops sending for a minute has dropped us.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CAsyncGetHttpFile::OnData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CAsyncGetHttpFile::OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);

    const CURLcode code = curl_easy_perform(curl);
    bool ok = code == CURLE_OK;
    if (ok && !m_accepted)
        ok = Accept(curl); // an empty body never reached OnData
    if (code != CURLE_OK && m_accepted)
        UpkeeperLog("download of %s failed after %llu bytes: %s", m_address.c_str(), m_received.load(),
                    curl_easy_strerror(code));
    else if (code != CURLE_OK && !m_stopRequested && m_statusCode == 0)
        UpkeeperLog("download of %s failed: %s", m_address.c_str(), curl_easy_strerror(code));
    if (m_stopRequested) {
        UpkeeperLog("download of %s stopped on request", m_address.c_str());
        ok = false;
    }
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
    if (status != 200 && status != 206) {
        UpkeeperLog("download of %s refused: HTTP status %ld", m_address.c_str(), status);
        return false;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    m_length = length;
    curl_off_t modified = -1;
    curl_easy_getinfo(curl, CURLINFO_FILETIME_T, &modified);
    m_lastModified = modified > 0 ? static_cast<std::time_t>(modified) : 0;
    if (length > 0)
        m_buffer.reserve(static_cast<std::size_t>(length));
    m_accepted = true;
    Notify(3);
    return true;
}

size_t CAsyncGetHttpFile::OnData(char *data, size_t size, size_t count, void *self)
{
    auto *download = static_cast<CAsyncGetHttpFile *>(self);
    const size_t bytes = size * count;
    if (download->m_stopRequested)
        return 0;
    if (!download->m_accepted && !download->Accept(download->m_curl))
        return 0; // fails the transfer
    download->m_buffer.append(data, bytes);
    download->m_received += bytes;
    const long long length = download->m_length.load();
    const long long percent = length > 0 ? static_cast<long long>(download->m_received.load() * 100 / length) : 0;
    download->Notify(static_cast<int>(percent * 65536 + 2));
    return bytes;
}

int CAsyncGetHttpFile::OnProgress(void *self, long long, long long, long long, long long)
{
    return static_cast<CAsyncGetHttpFile *>(self)->m_stopRequested ? 1 : 0;
}

bool CAsyncGetHttpFile::WriteFile() const
{
    namespace fs = std::filesystem;
    const fs::path target(m_filePath);
    std::error_code error;
    if (target.has_parent_path() && !fs::is_directory(target.parent_path(), error)) {
        fs::create_directories(target.parent_path(), error);
        if (error) {
            UpkeeperLog("download of %s: folder %s not created: %s", m_address.c_str(),
                        target.parent_path().c_str(), error.message().c_str());
            return false;
        }
    }
    std::ofstream out(m_filePath, std::ios::binary | std::ios::trunc);
    out.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
    out.close();
    if (!out) {
        UpkeeperLog("download of %s: %s not written", m_address.c_str(), m_filePath.c_str());
        return false;
    }
    return true;
}
