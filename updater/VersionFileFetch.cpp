/*
 * Fetches the version file with libcurl on a worker thread while the caller waits on a condition
 * variable for at most the connect limit plus 100 ms. The Fetch record lives on the caller's stack
 * and carries the address, the body, the outcome and the cut flag. The caller always joins the
 * worker before reading the record or returning. On time-out the caller sets cut, which the write
 * and progress callbacks turn into an aborted transfer. A good body is written to a ".part" file
 * and then renamed over the target.
 */
#include "updater/VersionFileFetch.h"

#include "updater/CurlGlobal.h"
#include "updater/UpkeeperLog.h"
#include "updater/UpkeeperTesting.h"

#include <atomic>
#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

const long kConnectLimitMs = 120000;
// The wait runs 100 ms past the connect limit, so a connect time-out is normally reported by curl
// itself before the caller cuts in.
const long kWaitBeyondConnectMs = 100;

struct Fetch {
    std::string address;
    std::string body;
    long status = 0;
    CURLcode code = CURLE_OK;
    long connectLimitMs = kConnectLimitMs;
    bool tooLarge = false;
    // Atomic because the caller sets it while curl's callbacks read it on the worker thread. The
    // other fields are read only under the mutex or after the join.
    std::atomic<bool> cut{false};
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
};

// Returning any count other than size * count makes curl end the transfer with a write error.
// Example: with 60000 bytes held, a further 8192-byte block makes 68192, which is above 65536, so
// tooLarge is set and the transfer stops.
size_t OnData(char *data, size_t size, size_t count, void *context)
{
    auto *fetch = static_cast<Fetch *>(context);
    if (fetch->cut)
        return 0;
    // A version file is a few lines; anything larger is not one.
    if (fetch->body.size() + size * count > kMaxVersionFileBytes) {
        fetch->tooLarge = true;
        return 0;
    }
    try {
        fetch->body.append(data, size * count);
    } catch (...) {
        return 0; // fails the transfer
    }
    return size * count;
}

// A non-zero return aborts the transfer. Curl calls this only because CURLOPT_NOPROGRESS is set to
// 0 below, which lets a cut stop a transfer that is idle and sending no data.
int OnProgress(void *context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Fetch *>(context)->cut ? 1 : 0;
}

void RunFetch(Fetch *fetch)
{
    EnsureCurlInitialised();
    if (CURL *curl = curl_easy_init()) {
        ApplyCommonCurlOptions(curl, fetch->address);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Microsoft Internet Browser");
        curl_slist *headers = curl_slist_append(nullptr, "Accept: */*");
        headers = curl_slist_append(headers,
                                    "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; "
                                    "POTU(RR:27082316:0:5205253); .NET CLR 1.0.3705; .NET CLR 2.0.50727; "
                                    ".NET CLR 1.1.FDM)");
        // Always from the server itself, never from a cache on the way.
        headers = curl_slist_append(headers, "Pragma: no-cache");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, fetch->connectLimitMs);
        // Refuses a transfer whose declared size is over the limit; OnData enforces the same limit
        // on the bytes that actually arrive.
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxVersionFileBytes));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnData);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, fetch);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, fetch);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        fetch->code = curl_easy_perform(curl);
        // Read even when the transfer failed; the code is checked first, so the status matters
        // only on success.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &fetch->status);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
    } else {
        fetch->code = CURLE_FAILED_INIT;
    }
    // Set under the mutex so the caller's wait predicate cannot miss the change between its check
    // and its sleep.
    std::lock_guard<std::mutex> lock(fetch->mutex);
    fetch->finished = true;
    fetch->finishedChanged.notify_all();
}

} // namespace

bool FetchVersionFile(const std::string &address, const std::string &targetPath)
{
    Fetch fetch;
    fetch.address = address;
    const long long injected = UpkeeperTesting::VersionFetchLimitMs();
    // The test hook can only shorten the limit. Zero, negative values and values of 120000 or more
    // keep the real one. Example: 500 gives a 500 ms connect limit and a 600 ms wait.
    if (injected > 0 && injected < kConnectLimitMs)
        fetch.connectLimitMs = static_cast<long>(injected);
    const long long waitLimitMs = fetch.connectLimitMs + kWaitBeyondConnectMs;
    std::thread worker;
    try {
        worker = std::thread(RunFetch, &fetch);
    } catch (const std::system_error &error) {
        UpkeeperLog("version file fetch thread did not start: %s", error.what());
        return false;
    }
    {
        std::unique_lock<std::mutex> lock(fetch.mutex);
        if (!fetch.finishedChanged.wait_for(lock, std::chrono::milliseconds(waitLimitMs),
                                            [&fetch] { return fetch.finished; })) {
            UpkeeperLog("version file %s: no answer in time, connection closed", address.c_str());
            fetch.cut = true;
        }
    }
    // Joined even after a cut, because the callbacks still hold a pointer to the stack-allocated
    // fetch record.
    worker.join();
    // Checked before the curl code, since a refusal in OnData also shows up as a write error
    // there.
    if (fetch.tooLarge || fetch.code == CURLE_FILESIZE_EXCEEDED) {
        UpkeeperLog("version file %s refused: larger than %zu bytes", address.c_str(), kMaxVersionFileBytes);
        return false;
    }
    if (fetch.code != CURLE_OK) {
        UpkeeperLog("version file %s not fetched: %s", address.c_str(), curl_easy_strerror(fetch.code));
        return false;
    }
    if (fetch.status >= 400) {
        UpkeeperLog("version file %s not fetched: HTTP status %ld", address.c_str(), fetch.status);
        return false;
    }
    // Written under a temporary name first: a half-written file must never be
    // read as the server's answer.
    const std::string partPath = targetPath + ".part";
    {
        std::ofstream out(partPath, std::ios::binary | std::ios::trunc);
        // Written in 1024-byte pieces. Example: 2500 bytes go out as 1024, 1024 and 452. An empty
        // body gives an empty file.
        for (std::size_t offset = 0; offset < fetch.body.size(); offset += 1024)
            out.write(fetch.body.data() + offset,
                      static_cast<std::streamsize>(std::min<std::size_t>(1024, fetch.body.size() - offset)));
        out.close();
        if (!out) {
            UpkeeperLog("version file: %s not written", partPath.c_str());
            std::remove(partPath.c_str());
            return false;
        }
    }
    // On POSIX, rename replaces an existing target in one step, so a reader sees either the old
    // file or the whole new one.
    if (std::rename(partPath.c_str(), targetPath.c_str()) != 0) {
        UpkeeperLog("version file: %s not written", targetPath.c_str());
        std::remove(partPath.c_str());
        return false;
    }
    return true;
}
