#include "downloadview/DownloadBatchSelection.h"

#include "downloadview/DownloadRows.h"

#include <algorithm>

namespace DownloadBatchSelection {

QStringList CheckedVideos(const DownloadRows &rows, bool descending)
{
    const QString checked = QStringLiteral("checked");
    QStringList videoIds;
    for (int row = 0; row < rows.RowCount(); ++row) {
        if (rows.KindOf(row) != DownloadRows::Video)
            continue;
        const QVariantMap record = rows.Record(row);
        if (record.value(checked).toBool())
            videoIds.append(record.value(QStringLiteral("id")).toString());
    }
    if (descending)
        std::reverse(videoIds.begin(), videoIds.end());
    return videoIds;
}

} // namespace DownloadBatchSelection
