#pragma once

#include <functional>
#include <string>

// Writes the seed file (a .torrent) of one lesson video. The torrent holds the
// one file under `nameInSeed` and names `webSeedUrl`, the file's full HTTP
// address, as its web seed, so a client can fetch it without any peer; with an
// `announceUrl` it also names the school's tracker, where classmates fetching
// the same lesson find each other.
class SeedFileMaker
{
public:
    // A non-empty `swarmTag` goes into the seed's info section, so the same
    // file published by two schools makes two separate swarms.
    // `beforePublish` gets the seed's v1 info-hash (40 hex digits) before the
    // file appears under `seedPath`, so the tracker can know it first.
    static bool Make(const std::string &filePath, const std::string &nameInSeed, const std::string &webSeedUrl,
        const std::string &announceUrl, const std::string &swarmTag, const std::string &seedPath, std::string &error,
        const std::function<void(const std::string &infoHash)> &beforePublish = {});

    // The v1 info-hash of a seed file; empty when it cannot be read.
    static std::string InfoHashOf(const std::string &seedPath);
};
