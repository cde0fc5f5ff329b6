#pragma once

#include <ctime>
#include <string>

// Local date-times as the school writes them: "yyyy-MM-dd hh:mm:ss".
namespace TimeText
{

std::string Format(std::time_t time);
// The same with "T" between date and time, as the client stores date-times.
std::string FormatIso(std::time_t time);
// Reads "yyyy-MM-dd hh:mm:ss" (or with "T"); false when the text is not a valid date-time.
bool Parse(const std::string &text, std::time_t &time);
// "yyyy-MM-dd hh:mm:ss" → "yyyy-MM-ddThh:mm:ss".
std::string ToIso(const std::string &text);
long long NowMilliseconds();

} // namespace TimeText
