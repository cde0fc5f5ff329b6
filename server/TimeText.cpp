/*
 * Converts between time_t and local-time text "YYYY-MM-DD HH:MM:SS", or its ISO form with 'T' at
 * index 10. Parse accepts both forms and rejects impossible dates by comparing its input with what
 * mktime makes of it.
 */
#include "server/TimeText.h"

#include <chrono>
#include <cstdio>

namespace TimeText
{

namespace
{
    std::string FormatWith(std::time_t time, const char *format)
    {
        std::tm local {};
        // localtime_r fills the caller's struct rather than shared static storage; the
        // 19-character results fit the 32-byte buffer.
        localtime_r(&time, &local);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, format, &local);
        return buffer;
    }
} // namespace

std::string Format(std::time_t time) { return FormatWith(time, "%Y-%m-%d %H:%M:%S"); }

std::string FormatIso(std::time_t time) { return FormatWith(time, "%Y-%m-%dT%H:%M:%S"); }

bool Parse(const std::string &text, std::time_t &time)
{
    if (text.size() != 19 || (text[10] != ' ' && text[10] != 'T'))
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool separator = i == 4 || i == 7 || i == 10 || i == 13 || i == 16;
        if (separator) {
            // At index 10 the expected character is the one already there, since the length check
            // allowed either ' ' or 'T'.
            const char expected = (i == 4 || i == 7) ? '-' : (i == 10 ? text[10] : ':');
            if (text[i] != expected)
                return false;
        } else if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    std::tm parts {};
    parts.tm_year = std::stoi(text.substr(0, 4)) - 1900;
    parts.tm_mon = std::stoi(text.substr(5, 2)) - 1;
    parts.tm_mday = std::stoi(text.substr(8, 2));
    parts.tm_hour = std::stoi(text.substr(11, 2));
    parts.tm_min = std::stoi(text.substr(14, 2));
    parts.tm_sec = std::stoi(text.substr(17, 2));
    // A value of -1 lets mktime decide daylight saving for that local time itself.
    parts.tm_isdst = -1;
    // mktime normalises its argument, so it works on a copy and the untouched fields stay
    // available for comparison.
    std::tm check = parts;
    time = std::mktime(&check);
    if (time == static_cast<std::time_t>(-1))
        return false;
    // mktime normalises 2024-02-31 into March: such a text is not a date.
    return check.tm_year == parts.tm_year && check.tm_mon == parts.tm_mon && check.tm_mday == parts.tm_mday
        && parts.tm_hour < 24 && parts.tm_min < 60 && parts.tm_sec < 60;
}

std::string ToIso(const std::string &text)
{
    std::string out = text;
    // Only the separator changes; text of 10 characters or fewer, or with 'T' already there, comes
    // back unchanged.
    if (out.size() > 10 && out[10] == ' ')
        out[10] = 'T';
    return out;
}

long long NowMilliseconds()
{
    // This is wall-clock time, so it jumps when the system clock is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace TimeText
