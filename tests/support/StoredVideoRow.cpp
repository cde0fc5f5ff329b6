/*
 * Reads one VideoList row by id with all VideoColumns, giving the first match or an empty map.
 */
#include "tests/support/StoredVideoRow.h"

#include "store/VideoRecords.h"

QVariantMap StoredVideoRow(const QString &videoId)
{
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"), VideoColumns(), rows, {{QStringLiteral(":id"), videoId}});
    return rows.isEmpty() ? QVariantMap() : rows.first().toMap();
}
