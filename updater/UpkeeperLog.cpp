#include "updater/UpkeeperLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

void UpkeeperLog(const char *format, ...)
{
    char text[2048];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    // One write per line, so lines of different threads do not interleave.
    const std::string line = std::string("upkeeper: ") + text + "\n";
    std::fputs(line.c_str(), stderr);
}
