/*
 * Reads and writes the update-attempt keys of a CIniFile and decides whether a server version may
 * be offered. MayOffer first holds back while a recorded start is still inside the retry window.
 * It then looks at a failure recorded for that same version: a refused version stays held, and a
 * transient failure is held until the window passes. The Record functions change the keys, and
 * times are stored as local-time text through FormatTime and read back through ParseTime.
 */
#include "updater/UpdateAttempts.h"

#include "updater/IniFile.h"
#include "updater/UpkeeperLog.h"

#include <cstdio>
#include <ctime>

namespace {

// With kRetrySeconds 14400: recorded 1000 and now 15000 give a span of 14000, which is still held;
// now 15400 gives 14400, which is not below the limit, so the hold ends. A span of -20000 also
// ends it.
bool WithinRetry(long long recorded, long long now)
{
    // Either way round: a clock set back must not hold an offer for ever.
    const long long span = now - recorded;
    return span > -UpdateAttempts::kRetrySeconds && span < UpdateAttempts::kRetrySeconds;
}

} // namespace

bool UpdateAttempts::MayOffer(const CIniFile &local, const std::string &serverVersion, long long now)
{
    long long started = 0;
    // An updateTime that does not parse counts as no pending start.
    if (local.Has("time", "updateTime") && ParseTime(local.Get("time", "updateTime"), &started)
        && WithinRetry(started, now)) {
        UpkeeperLog("an update started at %s has not finished: not offered again yet",
                    local.Get("time", "updateTime").c_str());
        return false;
    }
    const std::string failed = local.Get("update", "failedVersion");
    // A different server version is offered even while a failure of an older one is kept.
    if (failed.empty() || failed != serverVersion)
        return true;
    if (local.Get("update", "failedReason") == "refused") {
        UpkeeperLog("version %s was refused before: waiting for another one", failed.c_str());
        return false;
    }
    long long failedAt = 0;
    if (ParseTime(local.Get("time", "failedTime"), &failedAt) && WithinRetry(failedAt, now)) {
        UpkeeperLog("version %s failed at %s: retried later", failed.c_str(), local.Get("time", "failedTime").c_str());
        return false;
    }
    return true;
}

void UpdateAttempts::RecordStart(CIniFile &local, long long now)
{
    local.Set("time", "updateTime", FormatTime(now));
}

void UpdateAttempts::RecordFailure(CIniFile &local, const std::string &version, Reason reason, long long now)
{
    // A failure also ends the pending start, so only the failure's own window applies afterwards.
    local.Remove("time", "updateTime");
    local.Set("update", "failedVersion", version);
    local.Set("update", "failedReason", reason == Reason::Refused ? "refused" : "transient");
    local.Set("time", "failedTime", FormatTime(now));
}

void UpdateAttempts::RecordSuccess(CIniFile &local)
{
    local.Remove("time", "updateTime");
    local.Remove("update", "failedVersion");
    local.Remove("update", "failedReason");
    local.Remove("time", "failedTime");
}

std::string UpdateAttempts::FormatTime(long long time)
{
    const std::time_t value = static_cast<std::time_t>(time);
    std::tm local {};
    localtime_r(&value, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d    %H:%M:%S", &local);
    return text;
}

bool UpdateAttempts::ParseTime(const std::string &text, long long *time)
{
    std::tm parts {};
    // Whitespace in a scanf format matches any run of whitespace, so the four spaces need not be
    // exact.
    if (std::sscanf(text.c_str(), "%d-%d-%d    %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                    &parts.tm_hour, &parts.tm_min, &parts.tm_sec)
        != 6)
        return false;
    // These undo what strftime's %Y and %m added: tm_year counts from 1900 and tm_mon from 0.
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    // -1 lets mktime work out daylight saving itself, matching the local time that localtime_r
    // produced.
    parts.tm_isdst = -1;
    const std::time_t value = std::mktime(&parts);
    if (value == static_cast<std::time_t>(-1))
        return false;
    *time = static_cast<long long>(value);
    return true;
}
