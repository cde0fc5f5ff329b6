#include "history/HistoryRecords.h"

#include "store/WatchCoverageTable.h"

#include "core/AppValues.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {
const QStringList &recordKeys()
{
    static const QStringList keys { QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("picurl"),
        QStringLiteral("watchtime"), QStringLiteral("videotime"), QStringLiteral("playtime") };
    return keys;
}

// Every value as text: the server's list holds text, the local rows numbers.
QVariantMap asTextRecord(const QVariantMap &source)
{
    QVariantMap record;
    for (const QString &key : recordKeys())
        record.insert(key, source.value(key).toString());
    return record;
}

// Digits only, no sign or blanks: what the fixed-width format allows.
bool readDigits(const QString &text, int from, int count, int *value)
{
    int result = 0;
    for (int i = from; i < from + count; ++i) {
        const ushort c = text.at(i).unicode();
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + (c - '0');
    }
    *value = result;
    return true;
}

// The day and the time of day a watch time names, without a time zone. The
// two usual forms are read by hand: the general reader looks up the time
// zone for every record, which on a long history costs more than the rest
// of the loading together.
bool readWallClock(const QString &text, QDate *date, QTime *time)
{
    if (text.size() == 19 && text.at(4) == QLatin1Char('-') && text.at(7) == QLatin1Char('-')
        && (text.at(10) == QLatin1Char(' ') || text.at(10) == QLatin1Char('T')) && text.at(13) == QLatin1Char(':')
        && text.at(16) == QLatin1Char(':')) {
        int year, month, day, hour, minute, second;
        if (readDigits(text, 0, 4, &year) && readDigits(text, 5, 2, &month) && readDigits(text, 8, 2, &day)
            && readDigits(text, 11, 2, &hour) && readDigits(text, 14, 2, &minute)
            && readDigits(text, 17, 2, &second)) {
            *date = QDate(year, month, day);
            *time = QTime(hour, minute, second);
            if (date->isValid() && time->isValid())
                return true;
        }
    }
    // Anything else gets the general reader, so that what it accepts and
    // refuses stays the rule.
    QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    if (!parsed.isValid())
        return false;
    *date = parsed.date();
    *time = parsed.time();
    return true;
}
} // namespace

const QStringList &HistoryRecords::RecordKeys()
{
    return recordKeys();
}

QVariantList HistoryRecords::LocalRecords()
{
    QVariantList local;
    // A fixed condition: nothing from outside goes into this statement.
    SelectVideos(QStringLiteral("where uploaded<>'true'"), recordKeys(), local);
    return local;
}

QVariantList HistoryRecords::WithCoverage(QVariantList records, const QHash<QString, int> &covered)
{
    if (covered.isEmpty())
        return records;
    for (QVariant &entry : records) {
        QVariantMap record = entry.toMap();
        const auto found = covered.constFind(record.value(QStringLiteral("id")).toString());
        if (found == covered.constEnd())
            continue;
        record.insert(QStringLiteral("covered"), QString::number(found.value()));
        entry = record;
    }
    return records;
}

QVariantList HistoryRecords::Load()
{
    const QVariantList local = LocalRecords();
    const QVariantList records =
        WithCoverage(Merge(AppValue(ValueNames::kHistoryList).toMap(), local), WatchCoverageTable::Percents());
    qDebug() << "HistoryRecords::Load" << records.size() << "records," << local.size() << "pending upload";
    return records;
}

QVariantList HistoryRecords::Merge(const QVariantMap &historyList, const QVariantList &localRecords)
{
    QVariantMap merged;
    for (auto entry = historyList.constBegin(); entry != historyList.constEnd(); ++entry)
        merged.insert(entry.key(), asTextRecord(entry.value().toMap()));
    for (const QVariant &row : localRecords) {
        const QVariantMap record = asTextRecord(row.toMap());
        merged.insert(record.value(QStringLiteral("id")).toString(), record);
    }

    // Sorted by the time itself, not its text: the two sources write it with
    // a blank and with a "T", and as text every local record of a day would
    // sort above every server record of that day.
    // The key counts milliseconds of wall-clock time: both sources write the
    // school's local time, and comparing it needs no time zone.
    struct Keyed {
        bool valid;
        qint64 time;
        QString text;
        QVariantMap record;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(merged.size()));
    for (const QVariant &value : qAsConst(merged)) {
        const QVariantMap record = value.toMap();
        const QString text = record.value(QStringLiteral("watchtime")).toString();
        QDate date;
        QTime time;
        const bool valid = readWallClock(text, &date, &time);
        const qint64 key = valid ? date.toJulianDay() * 86400000LL + time.msecsSinceStartOfDay() : 0;
        keyed.push_back({ valid, key, text, record });
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.valid != b.valid)
            return a.valid;
        if (a.valid)
            return a.time > b.time;
        return a.text > b.text;
    });

    QVariantList ordered;
    ordered.reserve(int(keyed.size()));
    for (const Keyed &entry : keyed)
        ordered.append(entry.record);
    return ordered;
}

QDateTime HistoryRecords::ReadWatchTime(const QString &text)
{
    QDate date;
    QTime time;
    return readWallClock(text, &date, &time) ? QDateTime(date, time) : QDateTime();
}

int HistoryRecords::Progress(const QVariantMap &record)
{
    bool isNumber = false;
    const int length = record.value(QStringLiteral("videotime")).toString().toInt(&isNumber, 10);
    if (!isNumber || length <= 0)
        return 0;
    const double percent = record.value(QStringLiteral("playtime")).toString().toDouble()
        / record.value(QStringLiteral("videotime")).toString().toDouble() * 100.0;
    if (std::isnan(percent))
        return 0;
    // A position far beyond the length must not overflow the int.
    return int(std::trunc(std::max(double(INT_MIN), std::min(double(INT_MAX), percent))));
}
