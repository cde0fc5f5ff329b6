/*
 * Turns the command line into ServerOptions. Every option except --help takes exactly one
 * following value. Numeric values must fall in a fixed range, and an unknown option fails with the
 * usage text. A repeated single-valued option keeps its last value, while each --fault appends.
 * The content folder falls back to a path derived from the program's own location once all options
 * are read.
 */
#include "server/ServerOptions.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace
{

// Only plain decimal digits are accepted, with no sign or spaces. Capping the text at 18 digits
// keeps atoll within long long (999999999999999999 is below 9.22e18), so the range check sees the
// true value.
bool ToNumber(const std::string &text, long long low, long long high, long long &value)
{
    if (text.empty() || text.size() > 18)
        return false;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    value = std::atoll(text.c_str());
    return value >= low && value <= high;
}

std::string DefaultContentDir()
{
    char buffer[PATH_MAX];
    // readlink writes no terminating NUL, so the returned length bounds the string. If the link
    // can't be read, the fallback is a folder relative to the working directory.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return "demo-content";
    std::string program(buffer, static_cast<size_t>(length));
    const size_t slash = program.rfind('/');
    // For example, /opt/app/bin/server gives /opt/app/bin/../demo-content.
    const std::string folder = slash == std::string::npos ? "." : program.substr(0, slash);
    return folder + "/../demo-content";
}

} // namespace

// The same text answers --help and follows the errors for a missing value and an unknown option.
std::string ServerOptions::Usage()
{
    return "Usage: vantro-demo-server [options]\n"
           "  --port N            listen on 127.0.0.1:N (default 8770; 0 picks a free port)\n"
           "  --content DIR       content folder with the database, videos and logs\n"
           "                      (default: demo-content beside the program's folder)\n"
           "  --big-video MIB     add a lesson with one video of MIB mebibytes (benchmarks)\n"
           "  --video-rate BYTES  limit each video download to BYTES per second\n"
           "  --tracker 0|1       run the classroom tracker the seed files announce to (default 1)\n"
           "  --uplink BYTES      cap all video downloads together at BYTES per second\n"
           "  --uplink-connections N  videos served at a time under --uplink (default 2);\n"
           "                      more get 503 and come back later\n"
           "  --fault ACTION=RULE misbehave for an action (\"*\": all). RULE joins with ',':\n"
           "                      delay:MS  code:CODE[:MESSAGE]  close  malformed  times:N\n"
           "  --update-NAME VALUE options of the update publishing step\n"
           "  --help              show this text\n"
           "Control address (loopback): "
           "/control/fault?action=A&delay=MS&code=C&message=M&close=1&malformed=1&times=N,\n"
           "  /control/files?rate=BYTES&cut=VIDEO:BYTES, /control/clear, /control/state\n";
}

// helpOnly tells a --help request apart from a real error, since both return false with text in
// `error`.
bool ServerOptions::Parse(int argc, char **argv, std::string &error, bool &helpOnly)
{
    helpOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h") {
            helpOnly = true;
            error = Usage();
            return false;
        }
        // This check comes before the option is recognised, so even an unknown option given last
        // is reported as needing a value.
        if (i + 1 >= argc) {
            error = "option " + option + " needs a value\n" + Usage();
            return false;
        }
        const std::string value = argv[++i];
        long long number = 0;
        if (option == "--port") {
            if (!ToNumber(value, 0, 65535, number)) {
                error = "bad port: " + value;
                return false;
            }
            port = static_cast<int>(number);
        } else if (option == "--content") {
            contentDir = value;
        } else if (option == "--big-video") {
            // The cap of 1LL << 20 MiB is one tebibyte; the byte-rate options below cap at 1LL <<
            // 40 bytes per second.
            if (!ToNumber(value, 1, 1LL << 20, number)) {
                error = "bad size in MiB: " + value;
                return false;
            }
            bigVideoMiB = number;
        } else if (option == "--video-rate") {
            if (!ToNumber(value, 0, 1LL << 40, number)) {
                error = "bad rate: " + value;
                return false;
            }
            videoRateBytesPerSecond = number;
        } else if (option == "--tracker") {
            if (value != "0" && value != "1") {
                error = "--tracker takes 0 or 1: " + value;
                return false;
            }
            tracker = value == "1";
        } else if (option == "--uplink") {
            if (!ToNumber(value, 0, 1LL << 40, number)) {
                error = "bad rate: " + value;
                return false;
            }
            uplinkBytesPerSecond = number;
        } else if (option == "--uplink-connections") {
            if (!ToNumber(value, 1, 1000, number)) {
                error = "bad number of connections: " + value;
                return false;
            }
            uplinkConnections = static_cast<int>(number);
        } else if (option == "--fault") {
            // The value splits at the first '=', so "x=code:500:a=b" gives action "x" and rule
            // "code:500:a=b". An empty action is refused, but the rule text is not checked here.
            const size_t equals = value.find('=');
            if (equals == std::string::npos || equals == 0) {
                error = "--fault needs ACTION=SPEC: " + value;
                return false;
            }
            faults.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (option.compare(0, 9, "--update-") == 0 && option.size() > 9) {
            updateOptions[option.substr(9)] = value;
        } else {
            error = "unknown option " + option + "\n" + Usage();
            return false;
        }
    }
    // The default is filled in only after the loop, so --content wins wherever it appears.
    if (contentDir.empty())
        contentDir = DefaultContentDir();
    return true;
}
