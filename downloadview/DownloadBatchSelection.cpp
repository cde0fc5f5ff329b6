/*
 * Collects the ids of checked video rows by scanning every row in order, so rows of other kinds
 * never appear in the result.
 */
#include "downloadview/DownloadBatchSelection.h"

#include "downloadview/DownloadRows.h"

#include <algorithm>

namespace DownloadBatchSelection {

QStringList CheckedVideos(const DownloadRows &rows, bool descending)
{
    QStringList videoIds;
    for (int row = 0; row < rows.RowCount(); ++row) {
        if (rows.KindOf(row) == DownloadRows::Video && rows.IsChecked(row))
            videoIds.append(rows.VideoIdAt(row));
    }
    // Reversal gives bottom-up order: checked rows 2, 5 and 7 come back as 7, 5, 2.
    if (descending)
        std::reverse(videoIds.begin(), videoIds.end());
    return videoIds;
}

} // namespace DownloadBatchSelection
