#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

// How the download table words and measures a video record.
namespace DownloadTableText {

// A lesson on the disk; a lesson the student paused.
bool isFinished(const QVariantMap &record);
bool isPaused(const QVariantMap &record);

// "1023KB/s" below 1 MiB per second, "1.00MB/s" from there on.
QString SpeedText(qint64 bytesPerSecond);

// The title with its state: waiting (for a slot, or for the reason in
// "waitreason", such as a full disk), or which step failed.
QString TitleWithState(const QVariantMap &record);

// "yyyy-MM-dd" of a stored date-time, empty when there is none.
QString DateText(const QVariant &value);

// Percent watched (playtime of videotime) and percent downloaded (downsize of
// totalsize), 0 when the length or size is unknown, never above 100.
int WatchPercent(const QVariantMap &record);
int DownloadPercent(const QVariantMap &record);

// The filter part of the class pages' statement; fixed text only.
QString Condition(bool finishedOnly, bool watchedOnly, bool unwatchedOnly);

// The order of the class pages: by class, then by the chosen time column in
// the chosen direction (update time, no direction, by default).
QString Order(bool ascending, bool descending, bool byDownloadTime, bool byWatchTime);

} // namespace DownloadTableText
