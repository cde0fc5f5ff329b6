#pragma once

#include <QByteArray>
#include <QString>

#include <libtorrent/torrent_info.hpp>

#include <memory>

// A seed file (a bencoded .torrent) as received from the school's server.
// Parsing never throws; an unusable seed reads as invalid.
class SeedFile
{
public:
    explicit SeedFile(const QByteArray &bytes);

    bool IsValid() const { return m_info != nullptr; }
    // Why the seed is not valid, for the log.
    QString Problem() const { return m_problem; }

    // Path of the first file relative to the save folder, "/"-separated.
    QString FirstFilePath() const;

    // Where the first file lands inside `saveFolder`.
    QString FirstFileIn(const QString &saveFolder) const;

    std::shared_ptr<libtorrent::torrent_info> Info() const { return m_info; }

private:
    // File names come from the server: one that is absolute, climbs with
    // "..", hides a separator or is a link could write outside the save
    // folder, so such a seed is refused as a whole.
    static bool HasSafeNames(const QByteArray &bytes, QString &problem);
    bool StaysInside() const;

    std::shared_ptr<libtorrent::torrent_info> m_info;
    QString m_problem;
};
