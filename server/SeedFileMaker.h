#pragma once

#include <string>

// Writes the seed file (a .torrent) of one lesson video. The torrent holds the
// one file under `nameInSeed` and names `webSeedUrl`, the file's full HTTP
// address, as its web seed, so a client can fetch it without any peer.
class SeedFileMaker
{
public:
    static bool Make(const std::string &filePath, const std::string &nameInSeed,
        const std::string &webSeedUrl, const std::string &seedPath, std::string &error);
};
