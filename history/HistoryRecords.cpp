#include "history/HistoryRecords.h"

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
} // namespace

QVariantList HistoryRecords::Load()
{
    QVariantList local;
    // A fixed condition: nothing from outside goes into this statement.
    SelectVideos(QStringLiteral("where uploaded<>'true'"), recordKeys(), local);
    const QVariantList records = Merge(AppValue(ValueNames::kHistoryList).toMap(), local);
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
    struct Keyed {
        QDateTime time;
        QString text;
        QVariantMap record;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(merged.size()));
    for (const QVariant &value : qAsConst(merged)) {
        const QVariantMap record = value.toMap();
        const QString text = record.value(QStringLiteral("watchtime")).toString();
        keyed.push_back({ ReadWatchTime(text), text, record });
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) {
        if (a.time.isValid() != b.time.isValid())
            return a.time.isValid();
        if (a.time.isValid())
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
    QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (!time.isValid())
        time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    return time;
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
