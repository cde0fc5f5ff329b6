/*
 * Maintains the application value that holds the history page's list, keyed by video id.
 * StoreHistoryList replaces the whole map from a server reply, mapping the server's member names
 * to the local column names. RefreshHistoryEntry reads the map, swaps in one entry from the local
 * video table and writes the map back. Both write the same six names, so an entry looks alike
 * whichever path produced it.
 */
#include "net/HistoryList.h"

#include "core/AppValues.h"
#include "store/ScriptConversions.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QVariantMap>

void StoreHistoryList(const QJsonValue &data)
{
    QVariantMap history;
    // This only logs. toArray on a non-array yields an empty array, so the loop is skipped and an
    // empty map replaces the previous list.
    if (!data.isArray())
        qDebug() << "StoreHistoryList: Data is not an array; the history list is empty";
    const QJsonArray elements = data.toArray();
    for (const QJsonValue &element : elements) {
        // A non-object element reads as an empty object, and its entry is still inserted.
        const QJsonObject record = element.toObject();
        const QString id = JsonToText(record.value(QStringLiteral("Id")));
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), id);
        entry.insert(QStringLiteral("title"), JsonToText(record.value(QStringLiteral("Name"))));
        entry.insert(QStringLiteral("picurl"), JsonToText(record.value(QStringLiteral("PicUrl"))));
        entry.insert(QStringLiteral("watchtime"), JsonToText(record.value(QStringLiteral("WatchTime"))));
        entry.insert(QStringLiteral("videotime"), JsonToText(record.value(QStringLiteral("VideoTime"))));
        // The server calls the play position "PayTime".
        entry.insert(QStringLiteral("playtime"), JsonToText(record.value(QStringLiteral("PayTime"))));
        // Keyed by id, so a later element with the same Id overwrites the earlier one.
        history.insert(id, entry);
    }
    SetAppValue(ValueNames::kHistoryList, history);
}

void RefreshHistoryEntry(const QString &videoId)
{
    qDebug() << "RefreshHistoryEntry" << videoId;
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"),
                 { QStringLiteral("id"), QStringLiteral("playtime"), QStringLiteral("picurl"),
                   QStringLiteral("title"), QStringLiteral("watchtime"), QStringLiteral("videotime") },
                 rows, { { QStringLiteral(":id"), videoId } });
    // No row, or an id matching several rows, leaves the list untouched.
    if (rows.size() != 1)
        return;
    QVariantMap history = AppValue(ValueNames::kHistoryList).toMap();
    // An existing entry is replaced by the local values, for example a newer playtime that the
    // server has not seen yet.
    history.insert(videoId, rows.first().toMap());
    SetAppValue(ValueNames::kHistoryList, history);
}
