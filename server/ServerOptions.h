#pragma once

#include <map>
#include <string>
#include <vector>

// The command line of vantro-demo-server.
struct ServerOptions {
    int port = 8770; // 0: a free port, printed on the first line
    std::string contentDir; // content and database; default beside the program
    long long bigVideoMiB = 0; // adds one large lesson for benchmarks
    long long videoRateBytesPerSecond = 0;
    bool tracker = true; // runs the classroom tracker; seeds announce to it
    // The school's uplink: every video download together gets at most this
    // many bytes per second (0: unlimited), spread over at most
    // `uplinkConnections` downloads at a time.
    long long uplinkBytesPerSecond = 0;
    int uplinkConnections = 2;
    std::vector<std::pair<std::string, std::string>> faults; // action → fault text
    // Every "--update-NAME VALUE" lands here for the update publishing step,
    // so that it can take options without changes to this parser.
    std::map<std::string, std::string> updateOptions;

    // False with a message in `error` (or the usage text for --help).
    bool Parse(int argc, char **argv, std::string &error, bool &helpOnly);
    static std::string Usage();
};
