/*
 * Pure helpers that turn a video record's keys into the table's words and percentages, and build
 * the fixed filter and order fragments of the class pages' statement. Records are read by key
 * through QVariant conversions, so a missing key reads as zero, false or empty text.
 */
#include "downloadview/DownloadTableText.h"

#include "store/VideoStatus.h"

#include <QDateTime>

namespace DownloadTableText {

bool isFinished(const QVariantMap &record)
{
    return record.value(QStringLiteral("status")).toInt() == VideoStatus::Complete;
}

bool isPaused(const QVariantMap &record)
{
    return record.value(QStringLiteral("pause")).toBool();
}

QString SpeedText(qint64 bytesPerSecond)
{
    // Below 1 MiB the KB figure is truncated, e.g. 1536 B/s gives "1KB/s" and a negative speed
    // "0KB/s"; from 1048576 on two decimals, e.g. 1572864 gives "1.50MB/s".
    if (bytesPerSecond < 1048576)
        return QString::number(qMax<qint64>(0, bytesPerSecond) / 1024) + QStringLiteral("KB/s");
    return QString::number(bytesPerSecond / 1048576.0, 'f', 2) + QStringLiteral("MB/s");
}

QString TitleWithState(const QVariantMap &record)
{
    const QString title = record.value(QStringLiteral("title")).toString();
    // A waiting video is worded by its wait alone, whatever its status; an empty reason falls back
    // to the default queued wording.
    if (record.value(QStringLiteral("waiting")).toBool()) {
        // Why the queue holds it back when that is not a busy slot.
        const QString reason = record.value(QStringLiteral("waitreason")).toString();
        return title + QStringLiteral("（%1）").arg(reason.isEmpty() ? QStringLiteral("正在排队等待") : reason);
    }
    switch (record.value(QStringLiteral("status")).toInt()) {
    case VideoStatus::RecordFailed:
        return title + QStringLiteral("（获取信息失败）");
    case VideoStatus::SeedFailed:
        return title + QStringLiteral("（获取种子失败）");
    case VideoStatus::TaskFailed:
        return title + QStringLiteral("（下载过程出错）");
    default:
        return title;
    }
}

QString DateText(const QVariant &value)
{
    // A stored date-time value is used as it is; otherwise the value's text is parsed as ISO 8601,
    // and text that parses neither way gives an empty string.
    QDateTime time = value.toDateTime();
    if (!time.isValid())
        time = QDateTime::fromString(value.toString(), Qt::ISODate);
    return time.isValid() ? time.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

namespace {
int percent(const QVariantMap &record, const char *part, const char *whole)
{
    const qint64 total = record.value(QLatin1String(whole)).toLongLong();
    // A zero or negative whole returns 0 before dividing; the quotient is then clamped, e.g. done
    // 150 of total 100 gives 100 and done 1 of 3 gives 33.
    if (total <= 0)
        return 0;
    const qint64 done = record.value(QLatin1String(part)).toLongLong();
    return static_cast<int>(qBound<qint64>(0, done * 100 / total, 100));
}
} // namespace

int WatchPercent(const QVariantMap &record)
{
    return percent(record, "playtime", "videotime");
}

int DownloadPercent(const QVariantMap &record)
{
    return percent(record, "downsize", "totalsize");
}

QString Condition(bool finishedOnly, bool watchedOnly, bool unwatchedOnly)
{
    // Every fragment starts with "and", so it must follow a condition already in the statement;
    // when both watch flags are set, unwatched wins.
    QString condition = finishedOnly ? QStringLiteral(" and status = %1 ").arg(VideoStatus::Complete) : QString();
    if (unwatchedOnly)
        condition += QStringLiteral(" and playtime = 0 ");
    else if (watchedOnly)
        condition += QStringLiteral(" and playtime <> 0 ");
    return condition;
}

QString Order(bool ascending, bool descending, bool byDownloadTime, bool byWatchTime)
{
    // Ascending wins when both flags are set, and with neither, no direction is written; e.g.
    // descending by watch time gives "ClassList.id desc,VideoList.watchtime desc".
    const QString direction = ascending ? QStringLiteral(" asc") : descending ? QStringLiteral(" desc") : QString();
    const QString column = byDownloadTime ? QStringLiteral(",VideoList.downtime")
                           : byWatchTime  ? QStringLiteral(",VideoList.watchtime")
                                          : QStringLiteral(",VideoList.updatetime");
    return QStringLiteral("ClassList.id") + direction + column + direction;
}

} // namespace DownloadTableText
