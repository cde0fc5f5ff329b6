/*
 * Reads and writes the player's video rows through SelectVideos and WatchPositionSave. oneRow
 * accepts a query only when it returns exactly one row. neighbour first reads the current lesson's
 * class, then asks for the nearest id above or below it among that class's videos with status
 * Complete. SavePosition writes the position and clears the upload flag, together with the played
 * ranges.
 */
#include "player/PlayerVideoQueries.h"

#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "store/WatchPositionSave.h"

#include <QDebug>

namespace {
bool oneRow(const QString &condition, const QStringList &columns, const QVariantMap &bindings, QVariantMap *row)
{
    QVariantList rows;
    SelectVideos(condition, columns, rows, bindings);
    // Zero rows and several rows both give false, and the caller's map is left untouched.
    if (rows.size() != 1)
        return false;
    if (row)
        *row = rows.first().toMap();
    return true;
}
} // namespace

bool PlayerVideoQueries::WatchRow(const QString &videoId, QVariantMap *row)
{
    return oneRow(QStringLiteral("where id = :id limit 1"),
                  {QStringLiteral("id"), QStringLiteral("videopath"), QStringLiteral("playtime"),
                   QStringLiteral("picurl"), QStringLiteral("title"), QStringLiteral("watchtime"),
                   QStringLiteral("videotime")},
                  {{QStringLiteral(":id"), videoId}}, row);
}

QString PlayerVideoQueries::NextInClass(const QString &videoId)
{
    return neighbour(videoId, true);
}

QString PlayerVideoQueries::PreviousInClass(const QString &videoId)
{
    return neighbour(videoId, false);
}

QString PlayerVideoQueries::neighbour(const QString &videoId, bool next)
{
    // An empty id, as for an outside file, has no neighbour.
    if (videoId.isEmpty())
        return QString();
    const QStringList columns = {QStringLiteral("id"), QStringLiteral("classid")};
    QVariantMap current;
    if (!oneRow(QStringLiteral("where id = :id limit 1"), columns, {{QStringLiteral(":id"), videoId}}, &current)) {
        qDebug() << "PlayerVideoQueries: no row for" << videoId;
        return QString();
    }
    // The status constant is put into the text with arg, while the class and the id are bound as
    // parameters.
    const QString condition =
        next ? QStringLiteral("where classid = :classid and id > :id and status = %1 order by id asc limit 1")
             : QStringLiteral("where classid = :classid and id < :id and status = %1 order by id desc limit 1");
    QVariantMap found;
    // The ordering plus "limit 1" picks the closest id in the asked direction; at either end of
    // the class no row comes back, and the result is empty.
    if (!oneRow(condition.arg(VideoStatus::Complete), columns,
                {{QStringLiteral(":classid"), current.value(QStringLiteral("classid")).toString()},
                 {QStringLiteral(":id"), videoId}},
                &found))
        return QString();
    return found.value(QStringLiteral("id")).toString();
}

void PlayerVideoQueries::SavePosition(const QString &videoId, int seconds, const CoverageRanges &played)
{
    // The position and uploaded = false go in one write with the ranges.
    WatchPositionSave::Write(videoId, {{QStringLiteral("playtime"), seconds}, {QStringLiteral("uploaded"), false}},
                             played);
}
