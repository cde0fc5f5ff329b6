#pragma once

#include <QHash>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

// The records the history shows: the server's list from the login
// (application value "historyList") with the local watch records the server
// has not accepted yet laid over it. A record is a map of text values:
// "id", "title", "picurl", "watchtime", "videotime" and "playtime"; a lesson
// played on this computer also has "covered", the percent of its length
// really watched.
class HistoryRecords
{
public:
    // Reads both sources and merges them (see Merge).
    static QVariantList Load();
    // The share of each lesson really watched, as "covered" (percent text),
    // on the records that have one.
    static QVariantList WithCoverage(QVariantList records, const QHash<QString, int> &covered);
    // The local watch records the server has not accepted yet.
    static QVariantList LocalRecords();
    // The columns a record is made of ("id" ... "playtime").
    static const QStringList &RecordKeys();

    // Every entry of the server's list, each local record replacing the
    // server's of the same id, newest watch time first. Records whose watch
    // time cannot be read come last; equal times are all kept.
    static QVariantList Merge(const QVariantMap &historyList, const QVariantList &localRecords);

    // "yyyy-MM-dd hh:mm:ss" (the server) or "yyyy-MM-ddThh:mm:ss" (the local
    // store); invalid when it is neither.
    static QDateTime ReadWatchTime(const QString &text);

    // Percent of the video watched, truncated; 0 when the length is not a
    // positive whole number. Can pass 100 when the position does.
    static int Progress(const QVariantMap &record);
};
