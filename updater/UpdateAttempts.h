#pragma once

#include <string>

class CIniFile;

// What "ver.ini" remembers about earlier update attempts, and whether the
// version the server lists may be offered now. The watcher records
// [time] updateTime when it starts the updater program; the updater program
// removes it when it is done and, after a failure, records which version
// failed, why and when:
//   [update] failedVersion=<the server's VERSION that failed>
//   [update] failedReason=transient | refused
//   [time]   failedTime=<same format as updateTime>
// A refused version (bad signature, not newer, not what was listed) is never
// offered again; a transient failure (network, disk) is retried after
// kRetrySeconds; any other version is offered at once. An updateTime still
// present means the updater never reported (killed, power cut): that start is
// retried after kRetrySeconds too, instead of ending every later watcher.
class UpdateAttempts
{
public:
    static constexpr long long kRetrySeconds = 4 * 3600;

    enum class Reason { Transient, Refused };

    // Whether the server's version may be offered at `now` (seconds since the epoch).
    static bool MayOffer(const CIniFile &local, const std::string &serverVersion, long long now);

    static void RecordStart(CIniFile &local, long long now);
    static void RecordFailure(CIniFile &local, const std::string &version, Reason reason, long long now);
    // The attempt is over and succeeded: no start pending, no failure kept.
    static void RecordSuccess(CIniFile &local);

    static std::string FormatTime(long long time);
    // False when the text is not a time in that format.
    static bool ParseTime(const std::string &text, long long *time);
};
