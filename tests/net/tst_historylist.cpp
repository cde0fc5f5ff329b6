/*
 * Tests the history list held in the kHistoryList app value. StoreHistoryList rebuilds it from a
 * server JSON array, and RefreshHistoryEntry overwrites one entry from the current user's local
 * video row. Ids become text keys and every field is kept as text or the local row's value. Input
 * that is not an array leaves an empty but valid list.
 */
#include "core/AppValues.h"
#include "net/HistoryList.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

class TestHistoryList : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_environment;

    static QVariantMap history() { return AppValue(ValueNames::kHistoryList).toMap(); }

private slots:
    void storeFromServer()
    {
        // Three entries: v1 twice, and one with a numeric Id, a numeric VideoTime and a
        // fractional-looking PayTime of 12.0.
        const QJsonArray data = QJsonDocument::fromJson(
            "[{\"Id\":\"v1\",\"Name\":\"心电图基础\",\"PicUrl\":\"http://s/p1.jpg\","
            "\"WatchTime\":\"2015-12-01 10:13:28\",\"VideoTime\":\"600\",\"PayTime\":\"93\"},"
            "{\"Id\":42,\"Name\":\"数字编号\",\"VideoTime\":1200,\"PayTime\":12.0},"
            "{\"Id\":\"v1\",\"Name\":\"later wins\",\"PayTime\":\"5\"}]")
                                    .array();
        // A stale "old" entry must be dropped: the list is rebuilt, not merged.
        SetAppValue(ValueNames::kHistoryList, QVariantMap { { "old", QVariantMap() } });
        StoreHistoryList(data);

        const QVariantMap list = history();
        // QVariantMap keys come back sorted, so "42" precedes "v1".
        QCOMPARE(list.keys(), QStringList({ "42", "v1" }));
        const QVariantMap v1 = list.value("v1").toMap();
        // The later duplicate replaces the earlier one whole, so picurl and watchtime are empty
        // even though the first v1 entry had them.
        QCOMPARE(v1.value("title").toString(), QString("later wins"));
        QCOMPARE(v1.value("playtime").toString(), QString("5"));
        QCOMPARE(v1.value("picurl").toString(), QString()); // missing member: empty text
        QCOMPARE(v1.value("watchtime").toString(), QString());

        const QVariantMap numbered = list.value("42").toMap();
        QCOMPARE(numbered.value("id"), QVariant(QString("42")));
        QCOMPARE(numbered.value("videotime"), QVariant(QString("1200")));
        // The numbers become text: Id 42 becomes "42" and PayTime 12.0 becomes "12".
        QCOMPARE(numbered.value("playtime"), QVariant(QString("12")));
        QCOMPARE(numbered.value("title"), QVariant(QString("数字编号")));
        // Every entry carries all six keys, even when the server object lacked most of them.
        QCOMPARE(numbered.keys(), QStringList({ "id", "picurl", "playtime", "title", "videotime", "watchtime" }));
    }

    void notAnArrayGivesEmptyList_data()
    {
        QTest::addColumn<QJsonValue>("data");
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("object") << QJsonValue(QJsonObject { { "Id", "x" } });
        QTest::newRow("null") << QJsonValue();
    }

    void notAnArrayGivesEmptyList()
    {
        QFETCH(QJsonValue, data);
        SetAppValue(ValueNames::kHistoryList, QVariantMap { { "old", QVariantMap() } });
        StoreHistoryList(data);
        // The value is still set, to an empty map, rather than removed.
        QVERIFY(AppValue(ValueNames::kHistoryList).isValid());
        QVERIFY(history().isEmpty());
    }

    void refreshFromLocalRow()
    {
        // Local rows are written for this user, and the refresh reads from that user's rows.
        TestEnvironment::UseUser("historian");
        UpdateVideo("v1", { { "title", "本地标题" }, { "picurl", "p.jpg" }, { "playtime", 321 }, { "videotime", 900 },
                            { "watchtime", QDateTime(QDate(2016, 1, 2), QTime(3, 4, 5)) } },
                    true);
        UpdateVideo("it's", { { "title", "quoted" }, { "playtime", 1 } }, true);
        StoreHistoryList(QJsonArray { QJsonObject { { "Id", "v1" }, { "Name", "server" } },
                                      QJsonObject { { "Id", "v2" }, { "Name", "other" } } });

        RefreshHistoryEntry("v1");
        QVariantMap entry = history().value("v1").toMap();
        QCOMPARE(entry.value("title").toString(), QString("本地标题"));
        QCOMPARE(entry.value("playtime").toInt(), 321);
        QCOMPARE(entry.value("videotime").toInt(), 900);
        QCOMPARE(entry.value("picurl").toString(), QString("p.jpg"));
        // The refreshed time is in ISO form with a "T", unlike the server's space-separated form.
        QCOMPARE(entry.value("watchtime").toString(), QString("2016-01-02T03:04:05"));
        QCOMPARE(entry.value("id").toString(), QString("v1"));
        // Entries other than the refreshed one keep their server values.
        QCOMPARE(history().value("v2").toMap().value("title").toString(), QString("other"));

        // An identifier with a quote is a value, not statement text.
        RefreshHistoryEntry("it's");
        QCOMPARE(history().value("it's").toMap().value("title").toString(), QString("quoted"));

        // No local row: the list stays as it is.
        const QVariantMap before = history();
        RefreshHistoryEntry("nowhere");
        // An id shaped like an SQL condition matches no row and changes nothing.
        RefreshHistoryEntry("' or '1'='1");
        QCOMPARE(history(), before);
    }
};

QTEST_GUILESS_MAIN(TestHistoryList)
#include "tst_historylist.moc"
