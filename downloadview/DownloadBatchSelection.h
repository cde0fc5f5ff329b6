#pragma once

#include <QStringList>

class DownloadRows;

// The download list's check boxes: which videos the batch buttons act on.
namespace DownloadBatchSelection {

// The checked videos in row order, or in reverse order (deletions go from
// the bottom up).
QStringList CheckedVideos(const DownloadRows &rows, bool descending);

} // namespace DownloadBatchSelection
