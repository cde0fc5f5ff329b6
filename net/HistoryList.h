#pragma once

#include <QJsonValue>
#include <QString>

// Application value "historyList": video id → {id, title, picurl, watchtime,
// videotime, playtime}, what the history page shows.

// Replaces the list with the "Data" array of a "GetVideoRecord" reply. Every
// member becomes text; a later element with the same "Id" wins. Anything but
// an array leaves an empty list.
void StoreHistoryList(const QJsonValue &data);

// Replaces the video's entry with its current local row (added when absent);
// the list stays as it is when the video has no row.
void RefreshHistoryEntry(const QString &videoId);
