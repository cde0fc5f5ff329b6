/*
 * Builds a single-file v1 torrent for one video and writes it to disk, and reads the v1 info-hash
 * back out of an existing one. Make hashes the file's pieces itself, then adds the web seed, the
 * optional tracker and the optional swarm tag before bencoding. The hook gets the hash from the
 * bencoded bytes before the file is published. The file is written under a temporary name and
 * renamed into place.
 */
#include "server/SeedFileMaker.h"

#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/file_storage.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace
{

// The stream operator of lt::sha1_hash writes the 20-byte digest as hexadecimal text.
std::string HexOf(const lt::sha1_hash &hash)
{
    std::ostringstream text;
    text << hash;
    return text.str();
}

} // namespace

bool SeedFileMaker::Make(const std::string &filePath, const std::string &nameInSeed, const std::string &webSeedUrl,
    const std::string &announceUrl, const std::string &swarmTag, const std::string &seedPath, std::string &error,
    const std::function<void(const std::string &infoHash)> &beforePublish)
{
    // Opening at the end lets tellg give the size directly; the seekg(0) below rewinds before the
    // pieces are read.
    std::ifstream file(filePath, std::ios::binary | std::ios::ate);
    if (!file) {
        error = "cannot read " + filePath;
        return false;
    }
    const std::int64_t size = static_cast<std::int64_t>(file.tellg());
    file.seekg(0);
    // tellg gives -1 when it fails, so a failed size and a zero-length file both stop here, before
    // any torrent is built.
    if (size <= 0) {
        error = "empty file " + filePath;
        return false;
    }
    try {
        lt::file_storage files;
        files.add_file(nameInSeed, size);
        // v1 only: smaller seed files, and every client reads them.
        lt::create_torrent torrent(files, 0, lt::create_torrent::v1_only);
        // The file on disk is named after the video's identifier while the seed
        // names it after its title, so the hashes are computed here rather than
        // with set_piece_hashes (which reads the file by its name in the seed).
        std::vector<char> buffer(static_cast<size_t>(torrent.piece_length()));
        // piece_size is the full piece length for every piece but the last, which holds the
        // remainder. For example, 5 MiB in 2 MiB pieces reads 2, 2 and 1 MiB.
        for (lt::piece_index_t piece(0); piece < lt::piece_index_t(torrent.num_pieces()); ++piece) {
            const int length = torrent.piece_size(piece);
            file.read(buffer.data(), length);
            // A file that shrank after its size was taken gives a short read here, and Make fails
            // instead of hashing stale buffer bytes.
            if (file.gcount() != length) {
                error = "short read in " + filePath;
                return false;
            }
            torrent.set_hash(piece, lt::hasher(buffer.data(), length).final());
        }
        torrent.add_url_seed(webSeedUrl);
        if (!announceUrl.empty())
            torrent.add_tracker(announceUrl);
        torrent.set_creator("Vantro demo school");
        lt::entry seed = torrent.generate();
        // The tag is set after generate() but inside "info", so it changes the info-hash computed
        // below.
        if (!swarmTag.empty())
            seed["info"]["source"] = swarmTag;
        std::vector<char> encoded;
        lt::bencode(std::back_inserter(encoded), seed);

        if (beforePublish) {
            // The written bytes are parsed back so the hash given to the hook is exactly the one
            // the seed file will carry.
            const lt::torrent_info info(lt::span<char const>(encoded.data(), encoded.size()), lt::from_span);
            beforePublish(HexOf(info.info_hashes().v1));
        }

        // Readers of seedPath only ever see a complete file: the rename replaces it in one step,
        // and on any failure the partial file is removed.
        const std::string temporary = seedPath + ".part";
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(encoded.data(), static_cast<std::streamsize>(encoded.size()));
        out.close();
        if (!out || std::rename(temporary.c_str(), seedPath.c_str()) != 0) {
            error = "cannot write " + seedPath;
            std::remove(temporary.c_str());
            return false;
        }
    } catch (const std::exception &exception) {
        error = std::string("seed file: ") + exception.what();
        return false;
    }
    return true;
}

std::string SeedFileMaker::InfoHashOf(const std::string &seedPath)
{
    // With the error_code overload, a missing or malformed seed yields an empty string instead of
    // an exception.
    lt::error_code error;
    const lt::torrent_info info(seedPath, error);
    if (error)
        return std::string();
    return HexOf(info.info_hashes().v1);
}
