/*
 * Checks the helpers behind the watch-history page: reading a watch time in the server's
 * blank-separated form or the local T-separated form, sorting a date into one of five day groups
 * against a fixed today, the heading text and colour of each group, a record's watched percentage,
 * and merging the server's history with local video rows. Day grouping, progress and ordering are
 * table-driven through QTest data functions. The merge is tested in two ways: through Load, which
 * reads the stored server list and the local rows, and directly through Merge with hand-built
 * inputs.
 */
#include "core/AppValues.h"
#include "store/ValueNames.h"
#include "history/HistoryDayGroup.h"
#include "history/HistoryRecords.h"
#include "store/VideoRecords.h"
#include "tests/support/TestEnvironment.h"

#include <QtTest>

namespace {
// Builds one history record in the server's shape, with every value a string; the default
// videotime 600 and playtime 60 give a progress of 10 unless the caller overrides them.
QVariantMap entry(const QString &id, const QString &watchtime, const QString &videotime = QStringLiteral("600"),
    const QString &playtime = QStringLiteral("60"))
{
    return QVariantMap { { "id", id }, { "title", "课 " + id }, { "picurl", "http://127.0.0.1:1/picture/" + id + ".jpg" },
        { "watchtime", watchtime }, { "videotime", videotime }, { "playtime", playtime } };
}

// Returns the ids in list order, so one comparison checks both which records are present and their
// order.
QStringList ids(const QVariantList &records)
{
    QStringList list;
    for (const QVariant &record : records)
        list << record.toMap().value("id").toString();
    return list;
}
} // namespace

class TestHistoryRecords : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_environment;

private slots:
    // Chosen once for the whole test case, before any slot reads or writes stored values.
    void initTestCase() { TestEnvironment::UseUser(QStringLiteral("hist_student")); }

    void dayGroups_data()
    {
        QTest::addColumn<QString>("watchtime");
        QTest::addColumn<int>("group");

        // A Wednesday: five days back is the Friday of the previous week.
        const QDate today(2026, 12, 9);
        // Guards the premise of the "5 days" row: the day five back must fall in a different week
        // number, or that row would prove nothing.
        QVERIFY(today.addDays(-5).weekNumber() != today.weekNumber());
        auto at = [&](int daysBack, const char *format) {
            // The time 23:59:58 is late in each day, so the group must follow the date alone; for
            // example, at(1, local) is still Yesterday and not pushed into Today.
            return QDateTime(today.addDays(-daysBack), QTime(23, 59, 58)).toString(QLatin1String(format));
        };
        const char *server = "yyyy-MM-dd hh:mm:ss";
        const char *local = "yyyy-MM-ddThh:mm:ss";
        QTest::newRow("today, server") << at(0, server) << int(HistoryDayGroup::Today);
        // The first second of today is still Today.
        QTest::newRow("today at midnight, local") << "2026-12-09T00:00:00" << int(HistoryDayGroup::Today);
        QTest::newRow("yesterday") << at(1, local) << int(HistoryDayGroup::Yesterday);
        QTest::newRow("2 days") << at(2, server) << int(HistoryDayGroup::ThisWeek);
        // Although the previous calendar week has started, the group stays ThisWeek: days 2 to 7
        // back count as this week whatever the week number.
        QTest::newRow("5 days, previous calendar week") << at(5, server) << int(HistoryDayGroup::ThisWeek);
        QTest::newRow("7 days") << at(7, local) << int(HistoryDayGroup::ThisWeek);
        // From 8 to 30 days back is ThisMonth, and from 31 on is Earlier.
        QTest::newRow("8 days") << at(8, server) << int(HistoryDayGroup::ThisMonth);
        QTest::newRow("20 days") << at(20, server) << int(HistoryDayGroup::ThisMonth);
        QTest::newRow("30 days") << at(30, local) << int(HistoryDayGroup::ThisMonth);
        QTest::newRow("31 days") << at(31, server) << int(HistoryDayGroup::Earlier);
        QTest::newRow("40 days") << at(40, server) << int(HistoryDayGroup::Earlier);
        QTest::newRow("a year") << at(365, local) << int(HistoryDayGroup::Earlier);
        // A date after today, as when the clock was set back, still counts as Today and not as
        // Earlier.
        QTest::newRow("tomorrow (clock set back)") << at(-1, server) << int(HistoryDayGroup::Today);
        // Every text ReadWatchTime cannot read ends up in Earlier. This covers words, an empty
        // text, a missing time, an impossible day or hour, a wrong separator and non-ASCII digits.
        QTest::newRow("unreadable") << "昨天晚上" << int(HistoryDayGroup::Earlier);
        QTest::newRow("empty") << "" << int(HistoryDayGroup::Earlier);
        QTest::newRow("date only") << "2026-12-09" << int(HistoryDayGroup::Earlier);
        QTest::newRow("impossible day") << "2026-02-30 10:00:00" << int(HistoryDayGroup::Earlier);
        QTest::newRow("hour 24") << "2026-12-09 24:00:00" << int(HistoryDayGroup::Earlier);
        QTest::newRow("a letter in the seconds") << "2026-12-09 10:00:0x" << int(HistoryDayGroup::Earlier);
        QTest::newRow("other separator") << "2026-12-09_10:00:00" << int(HistoryDayGroup::Earlier);
        QTest::newRow("full-width digits") << "２０２６-12-09 10:00:00" << int(HistoryDayGroup::Earlier);
    }

    void dayGroups()
    {
        QFETCH(QString, watchtime);
        QFETCH(int, group);
        const QDate today(2026, 12, 9);
        // Today is passed in rather than taken from the clock, so the expected groups hold on any
        // machine.
        QCOMPARE(int(HistoryDayGroup::Of(HistoryRecords::ReadWatchTime(watchtime).date(), today)), group);
    }

    void headings()
    {
        QCOMPARE(HistoryDayGroup::Title(HistoryDayGroup::Today), QString("今天"));
        // The colours are compared with their trailing semicolon, exactly as Colour returns them.
        QCOMPARE(HistoryDayGroup::Colour(HistoryDayGroup::Today), QString("#0e9d5d;"));
        QCOMPARE(HistoryDayGroup::Title(HistoryDayGroup::Yesterday), QString("昨天"));
        QCOMPARE(HistoryDayGroup::Title(HistoryDayGroup::ThisWeek), QString("本周"));
        QCOMPARE(HistoryDayGroup::Colour(HistoryDayGroup::ThisMonth), QString("#ff8400;"));
        QCOMPARE(HistoryDayGroup::Title(HistoryDayGroup::ThisMonth), QString("本月"));
        QCOMPARE(HistoryDayGroup::Title(HistoryDayGroup::Earlier), QString("更早以前"));
        QCOMPARE(HistoryDayGroup::Colour(HistoryDayGroup::Earlier), QString("#999999;"));
    }

    void progress_data()
    {
        QTest::addColumn<QString>("videotime");
        QTest::addColumn<QString>("playtime");
        QTest::addColumn<int>("progress");
        // Progress is playtime times 100 over videotime, truncated. So 93 * 100 / 600 = 15.5 gives
        // 15, and 599.9 gives 99.98, which gives 99.
        QTest::newRow("part watched, truncated") << "600" << "93" << 15;
        QTest::newRow("fractional position") << "600" << "599.9" << 99;
        QTest::newRow("to the end") << "600" << "600" << 100;
        // The value is not capped at 100: 900 of 600 gives 150.
        QTest::newRow("past the end") << "600" << "900" << 150;
        // The length must be a positive whole number; 0, empty, fractional or negative all give 0
        // instead of a division.
        QTest::newRow("length 0") << "0" << "93" << 0;
        QTest::newRow("no length") << "" << "93" << 0;
        QTest::newRow("length not a whole number") << "600.5" << "93" << 0;
        QTest::newRow("negative length") << "-600" << "93" << 0;
        QTest::newRow("no position") << "600" << "" << 0;
        // 1e300 * 100 / 1 is far beyond int, and the result is clamped to INT_MAX.
        QTest::newRow("far past the end") << "1" << "1e300" << INT_MAX;
    }

    void progress()
    {
        QFETCH(QString, videotime);
        QFETCH(QString, playtime);
        QFETCH(int, progress);
        // The watch time is left empty, which shows that progress does not read it.
        QCOMPARE(HistoryRecords::Progress(entry("v", "", videotime, playtime)), progress);
    }

    // Server entries, then the local rows the server has not accepted:
    // a pending row wins over the server's entry of the same video; an
    // uploaded row or one never marked stays out.
    void localPendingReplacesServer()
    {
        // The server list is a map keyed by video id, stored under kHistoryList.
        SetAppValue(ValueNames::kHistoryList,
            QVariantMap { { "a", entry("a", "2026-12-01 10:00:00", "600", "60") },
                { "b", entry("b", "2026-12-02 10:00:00") } });
        // This local row for "a" is marked not uploaded and is newer than the server's, with
        // numbers instead of strings.
        UpdateVideo("a",
            { { "title", "课 a（本地）" }, { "picurl", "http://127.0.0.1:1/picture/a.jpg" },
                { "watchtime", "2026-12-09T08:00:00" }, { "videotime", 600 }, { "playtime", 300 },
                { "uploaded", false } },
            true);
        // "c" is already uploaded and "d" has no uploaded value. Neither appears in the result,
        // and the server has no entry for them.
        UpdateVideo("c",
            { { "title", "课 c" }, { "watchtime", "2026-12-08T08:00:00" }, { "videotime", 100 },
                { "playtime", 10 }, { "uploaded", true } },
            true);
        UpdateVideo("d", { { "title", "课 d" }, { "watchtime", "2026-12-07T08:00:00" } }, true);
        // An id with a quote, a semicolon and comment dashes must come back unchanged, as one
        // ordinary id.
        UpdateVideo("e'; drop table VideoList; --",
            { { "title", "课 e" }, { "watchtime", "2026-12-03T08:00:00" }, { "uploaded", false } }, true);

        const QVariantList records = HistoryRecords::Load();
        // Newest first: the local "a" from the 9th, the local odd id from the 3rd, then the
        // server's "b" from the 2nd.
        QCOMPARE(ids(records), QStringList({ "a", "e'; drop table VideoList; --", "b" }));
        const QVariantMap a = records.first().toMap();
        QCOMPARE(a.value("title").toString(), QString("课 a（本地）"));
        // Local numbers come back as strings, like the server's values.
        QCOMPARE(a.value("playtime"), QVariant(QString("300")));
        QCOMPARE(a.value("videotime"), QVariant(QString("600")));
        QCOMPARE(a.value("watchtime"), QVariant(QString("2026-12-09T08:00:00")));
        // 300 * 100 / 600 gives 50, the local position and not the server's 60.
        QCOMPARE(HistoryRecords::Progress(a), 50);
        // Only the six keys of the server shape remain, in QVariantMap's sorted order; "uploaded"
        // is not carried over.
        QCOMPARE(a.keys(), QStringList({ "id", "picurl", "playtime", "title", "videotime", "watchtime" }));
    }

    // Newest first by the time itself: a local "T" time and a server blank
    // time of the same day sort by the clock, not by the letter; unreadable
    // times come last; equal times are all kept.
    void order_data()
    {
        QTest::addColumn<QVariantMap>("server");
        QTest::addColumn<QVariantList>("local");
        QTest::addColumn<QStringList>("order");
        // Compared as text, the T form would sort above the blank form of the same day, because
        // 'T' comes after a space. By the clock, 10:00 is newer than 09:00, so "s" comes first.
        QTest::newRow("same day, both formats")
            << QVariantMap { { "s", entry("s", "2026-12-09 10:00:00") } }
            << QVariantList { entry("l", "2026-12-09T09:00:00") } << QStringList({ "s", "l" });
        QTest::newRow("equal times")
            << QVariantMap { { "x", entry("x", "2026-12-09 10:00:00") }, { "y", entry("y", "2026-12-09 10:00:00") } }
            << QVariantList { entry("z", "2026-12-09T10:00:00") } << QStringList({ "x", "y", "z" });
        QTest::newRow("unreadable last")
            << QVariantMap { { "u", entry("u", "zzz") }, { "o", entry("o", "2001-01-01 00:00:00") } }
            << QVariantList { entry("n", "2026-12-09T10:00:00"), entry("e", "") } << QStringList({ "n", "o", "u", "e" });
        // The order runs across midnight and a year change, and also across a single second
        // (23:59:59 before 23:59:58).
        QTest::newRow("seconds, midnight and new year")
            << QVariantMap { { "a", entry("a", "2026-12-31 23:59:58") }, { "b", entry("b", "2027-01-01 00:00:00") },
                   { "c", entry("c", "2026-12-31 23:59:59") } }
            << QVariantList { entry("d", "2027-01-01T00:00:01") } << QStringList({ "d", "b", "c", "a" });
        // A readable time decades old still comes before hour 24 and a day past the month's end,
        // which count as unreadable.
        QTest::newRow("impossible times are unreadable")
            << QVariantMap { { "h", entry("h", "2026-12-09 24:00:00") }, { "f", entry("f", "2026-02-30 10:00:00") } }
            << QVariantList { entry("g", "2001-01-01T00:00:00") } << QStringList({ "g", "h", "f" });
        QTest::newRow("empty") << QVariantMap() << QVariantList() << QStringList();
    }

    void order()
    {
        QFETCH(QVariantMap, server);
        QFETCH(QVariantList, local);
        QFETCH(QStringList, order);
        // Merge is called directly on the given inputs, with no stored values involved.
        QCOMPARE(ids(HistoryRecords::Merge(server, local)), order);
    }
};

// GUI-less main: these tests create no widgets.
QTEST_GUILESS_MAIN(TestHistoryRecords)
#include "tst_historyrecords.moc"
