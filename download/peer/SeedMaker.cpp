/*
 * Builds a v1 seed for a file or a folder of files with the given web seeds. It lists the files,
 * hashes their pieces from disk and returns the bencoded bytes. Any failure, whether a missing
 * path, no files, a hashing error or an exception, is logged and returns an empty array.
 */
#include "download/peer/SeedMaker.h"

#include <libtorrent/create_torrent.hpp>
#include <libtorrent/error_code.hpp>
#include <libtorrent/file_storage.hpp>

#include <QDebug>
#include <QFileInfo>

namespace lt = libtorrent;

QByteArray SeedMaker::Make(const QString &path, const QStringList &webSeeds)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        qDebug() << "no seed for a missing file" << path;
        return QByteArray();
    }
    try {
        lt::file_storage files;
        lt::add_files(files, info.absoluteFilePath().toStdString());
        if (files.num_files() == 0)
            return QByteArray();
        // v1 only: smaller seeds and one hash per piece to check.
        lt::create_torrent creator(files, 0, lt::create_torrent::v1_only);
        for (const QString &url : webSeeds)
            creator.add_url_seed(url.toStdString());
        lt::error_code error;
        // add_files names the file or folder itself as the first path element, so hashing reads
        // from its parent folder.
        lt::set_piece_hashes(creator, info.absolutePath().toStdString(), error);
        if (error) {
            qDebug() << "seed hashing failed" << path << QString::fromStdString(error.message());
            return QByteArray();
        }
        const std::vector<char> bytes = creator.generate_buf();
        return QByteArray(bytes.data(), int(bytes.size()));
    } catch (const std::exception &error) {
        qDebug() << "seed not made" << path << error.what();
        return QByteArray();
    }
}
