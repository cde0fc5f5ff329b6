// The updater's ini reader and version comparison on arbitrary bytes: the
// server's version file is whatever the network delivers. The input is split
// at a 0 byte into the server's file and the local one.
#include "updater/IniFile.h"
#include "updater/VersionCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
// The same line splitting as CIniFile::Load.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::string::size_type split = input.find('\0');
    CIniFile server, local;
    server.SetLines(linesOf(input.substr(0, split)));
    local.SetLines(linesOf(split == std::string::npos ? std::string() : input.substr(split + 1)));

    const VersionCheckResult result = CompareVersionFiles(server, local);
    (void)result;
    const std::string version = server.Get("update", "VERSION");
    (void)CIniFile::ToNumber(version);
    (void)CIniFile::NumberFits(version);

    // Editing keeps working on whatever was read.
    local.Set("update", "VERSION", version);
    local.Set(server.Get("update", "SECTION", "x"), "key", "value");
    (void)local.Remove("update", "VERSION");
    (void)local.Has("update", "KEY");
    return 0;
}
