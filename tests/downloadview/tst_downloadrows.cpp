#include "downloadview/DownloadBatchSelection.h"
#include "downloadview/DownloadRows.h"

#include <QtTest>

#include <algorithm>

// The download table's row bookkeeping on its own: rows numbered as the
// table shows them, found by video, moved up by removals in one pass, and
// the build cursor kept on the first row not built yet.
namespace {

QVariantMap video(const QString &id)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("title"), QStringLiteral("title ") + id}};
}

// A download list: the spacer, then videos v1..vN.
DownloadRows list(int count)
{
    DownloadRows rows;
    rows.AppendSpacer();
    for (int i = 1; i <= count; ++i)
        rows.AppendVideo(video(QStringLiteral("v%1").arg(i)));
    return rows;
}

// The videos in row order, "-" for a row that is not a video.
QStringList order(const DownloadRows &rows)
{
    QStringList ids;
    for (int row = 0; row < rows.RowCount(); ++row)
        ids << (rows.KindOf(row) == DownloadRows::Video ? rows.value(row).value("id").toString() : QStringLiteral("-"));
    return ids;
}

// The index agrees with the rows: every video is found at its row.
bool consistent(const DownloadRows &rows)
{
    int videos = 0;
    for (int row = 0; row < rows.RowCount(); ++row) {
        if (rows.KindOf(row) != DownloadRows::Video)
            continue;
        ++videos;
        if (rows.RowOf(rows.value(row).value("id").toString()) != row)
            return false;
    }
    return videos == rows.size() && rows.RowOfVideo().size() == videos;
}

QStringList ids(const QString &text)
{
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char(' '));
}

} // namespace

class TestDownloadRows : public QObject
{
    Q_OBJECT

private slots:
    // Class pages: headers and videos interleave; only videos are records.
    void appendKeepsRowNumbers()
    {
        DownloadRows rows;
        rows.AppendClassHeader({{"classid", "41"}, {"classtitle", "第一章"}, {"hasnew", true}});
        rows.AppendVideo(video("a"));
        rows.AppendVideo(video("b"), true);
        rows.AppendClassHeader({{"classid", "42"}, {"classtitle", "第二章"}, {"hasnew", false}});
        rows.AppendVideo(video("c"), true);
        QCOMPARE(order(rows), (QStringList{"-", "a", "b", "-", "c"}));
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.KindOf(0), DownloadRows::ClassHeader);
        QCOMPARE(rows.Record(3).value("classid").toString(), QStringLiteral("42"));
        QVERIFY(rows.value(0).isEmpty());
        QVERIFY(!rows.IsLastOfClass(1));
        QVERIFY(rows.IsLastOfClass(2));
        QCOMPARE(rows.RowOf("c"), 4);
        QCOMPARE(rows.RowOf("zzz"), -1);
        QCOMPARE(rows.KindOf(99), DownloadRows::Spacer);
        QVERIFY(rows.Record(-1).isEmpty());
        QVERIFY(consistent(rows));
    }

    void mergeChangesOnlyItsRecord()
    {
        DownloadRows rows = list(3);
        QCOMPARE(rows.Merge("v2", {{"downsize", 5}, {"speed", 7}}), 2);
        QCOMPARE(rows.value(2).value("downsize").toInt(), 5);
        QCOMPARE(rows.value(2).value("title").toString(), QStringLiteral("title v2"));
        QVERIFY(rows.IsLive(2));
        QVERIFY(!rows.IsLive(1));
        QCOMPARE(rows.Merge("nobody", {{"downsize", 1}}), -1);
        rows.SetValue(3, "checked", true);
        QVERIFY(rows.value(3).value("checked").toBool());
        // The spacer holds no record to set.
        rows.SetValue(0, "checked", true);
        QVERIFY(rows.Record(0).isEmpty());
    }

    void removeInOnePass_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QList<int>>("rowsRemoved");

        QTest::newRow("one in the middle") << 5 << "v3" << "v1 v2 v4 v5" << QList<int>{3};
        QTest::newRow("the first and the last") << 5 << "v5 v1" << "v2 v3 v4" << QList<int>{1, 5};
        QTest::newRow("scattered, in any order") << 8 << "v7 v2 v4 v5" << "v1 v3 v6 v8" << QList<int>{2, 4, 5, 7};
        QTest::newRow("every row") << 3 << "v1 v2 v3" << "" << QList<int>{1, 2, 3};
        QTest::newRow("unknown and repeated videos") << 3 << "v9 v2 v2" << "v1 v3" << QList<int>{2};
        QTest::newRow("nothing") << 3 << "" << "v1 v2 v3" << QList<int>();
    }

    void removeInOnePass()
    {
        QFETCH(int, count);
        QFETCH(QString, removed);
        QFETCH(QString, left);
        QFETCH(QList<int>, rowsRemoved);

        DownloadRows rows = list(count);
        rows.Merge("v3", {{"downsize", 33}});
        QCOMPARE(rows.Remove(ids(removed)), rowsRemoved);
        QCOMPARE(order(rows), QStringList{"-"} + ids(left));
        QVERIFY(consistent(rows));
        // A record moves with its row.
        if (rows.RowOf("v3") > 0)
            QCOMPARE(rows.value(rows.RowOf("v3")).value("downsize").toInt(), 33);
    }

    // The batch buttons act on the checked videos, however a box came to be
    // checked: in the record listed, by a click, by an update; and the
    // boxes move with their rows when rows above them go.
    void checkedVideosFollowEveryWayOfChecking()
    {
        DownloadRows rows;
        rows.AppendSpacer();
        rows.AppendClassHeader({{"classid", "c1"}, {"checked", true}});
        QVariantMap listedChecked = video("v1");
        listedChecked.insert("checked", true);
        rows.AppendVideo(listedChecked);
        for (int i = 2; i <= 6; ++i)
            rows.AppendVideo(video(QStringLiteral("v%1").arg(i)));
        QCOMPARE(DownloadBatchSelection::CheckedVideos(rows, false), ids("v1"));

        rows.SetValue(rows.RowOf("v3"), "checked", true);
        rows.SetValue(rows.RowOf("v5"), "checked", true);
        rows.Merge("v4", {{"checked", true}, {"downsize", 4}});
        rows.Merge("v5", {{"downsize", 5}});
        rows.SetValue(rows.RowOf("v1"), "checked", false);
        QCOMPARE(DownloadBatchSelection::CheckedVideos(rows, false), ids("v3 v4 v5"));
        QCOMPARE(DownloadBatchSelection::CheckedVideos(rows, true), ids("v5 v4 v3"));
        // The record says the same as the list of checked videos.
        QCOMPARE(rows.value(rows.RowOf("v4")).value("checked").toBool(), true);
        QCOMPARE(rows.value(rows.RowOf("v1")).value("checked").toBool(), false);

        rows.Remove(ids("v1 v3"));
        QCOMPARE(DownloadBatchSelection::CheckedVideos(rows, false), ids("v4 v5"));
        rows.Merge("v4", {{"checked", false}});
        QCOMPARE(DownloadBatchSelection::CheckedVideos(rows, false), ids("v5"));
        rows.SetAllChecked(true);
        QCOMPARE(DownloadBatchSelection::CheckedVideos(rows, false), ids("v2 v4 v5 v6"));
        QCOMPARE(rows.value(rows.RowOf("v2")).value("checked").toBool(), true);
        // A header is not a video: "全选" leaves its record as it was.
        QCOMPARE(rows.Record(1).value("checked").toBool(), true);
        rows.SetAllChecked(false);
        QCOMPARE(DownloadBatchSelection::CheckedVideos(rows, false), QStringList());
        QCOMPARE(rows.value(rows.RowOf("v5")).value("checked").toBool(), false);
        QCOMPARE(rows.VideoIdAt(rows.RowOf("v5")), QStringLiteral("v5"));
        QCOMPARE(rows.VideoIdAt(0), QString());
    }

    // Rows move up under the build cursor: it moves with them for every
    // removed row that was built, and stays for rows not built yet.
    void removalMovesTheBuildCursor_data()
    {
        QTest::addColumn<int>("built");
        QTest::addColumn<QString>("removed");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("building");

        // 10 videos in rows 1..10; rows below `built` + 1 are built.
        QTest::newRow("a built row") << 4 << "v2" << 4 << true;
        QTest::newRow("a row not built") << 4 << "v8" << 5 << true;
        QTest::newRow("the row at the cursor") << 4 << "v5" << 5 << true;
        QTest::newRow("built and not built together") << 4 << "v1 v3 v6 v9" << 3 << true;
        QTest::newRow("every row not built: done") << 8 << "v9 v10" << 9 << false;
    }

    void removalMovesTheBuildCursor()
    {
        QFETCH(int, built);
        QFETCH(QString, removed);
        QFETCH(int, cursor);
        QFETCH(bool, building);

        DownloadRows rows = list(10);
        rows.StartBuilding(1);
        int first = 0;
        int last = 0;
        rows.BuildNext(built, first, last);
        QCOMPARE(first, 1);
        QCOMPARE(last, built);
        QCOMPARE(rows.NextBuildRow(), built + 1);
        rows.Remove(ids(removed));
        QCOMPARE(rows.NextBuildRow(), cursor);
        QCOMPARE(rows.IsBuilding(), building);
        for (int row = 1; row < rows.RowCount(); ++row)
            QCOMPARE(rows.IsBuilt(row), !building || row < cursor);
        QVERIFY(consistent(rows));
    }

    void buildingReachesTheEnd()
    {
        DownloadRows rows = list(5);
        rows.StartBuilding(1);
        QVERIFY(rows.IsBuilding());
        QVERIFY(!rows.IsBuilt(1));
        int first = 0;
        int last = 0;
        QStringList built;
        while (rows.IsBuilding()) {
            rows.BuildNext(2, first, last);
            built << QStringLiteral("%1-%2").arg(first).arg(last);
        }
        QCOMPARE(built, (QStringList{"1-2", "3-4", "5-5"}));
        rows.BuildNext(2, first, last);
        QVERIFY(last < first);
        QVERIFY(rows.IsBuilt(5));

        // An empty list has nothing to build.
        DownloadRows empty = list(0);
        empty.StartBuilding(1);
        QVERIFY(!empty.IsBuilding());
    }

    // A download finishing far above the rows in sight: the rows below move
    // up by one, each keeping its record and check mark, so what the view
    // shows at a row number is the next video's row, intact.
    void finishWhileScrolled()
    {
        DownloadRows rows = list(2000);
        for (int row = 1500; row <= 1520; ++row)
            rows.SetValue(row, "checked", row % 2 == 0);
        rows.Merge("v1510", {{"downsize", 42}});
        const QStringList before = order(rows).mid(1500, 20);
        QCOMPARE(rows.Remove({"v12"}), QList<int>{12});
        QCOMPARE(order(rows).mid(1499, 20), before);
        QCOMPARE(rows.RowOf("v1510"), 1509);
        QCOMPARE(rows.value(1509).value("downsize").toInt(), 42);
        for (int row = 1499; row <= 1519; ++row)
            QCOMPARE(rows.value(row).value("checked").toBool(), (row + 1) % 2 == 0);
        QVERIFY(consistent(rows));
    }

    // A third of a long list deleted at once: every row left keeps its
    // record and is found where it now lies.
    void largeBatchRemoval()
    {
        DownloadRows rows = list(20000);
        QStringList removed;
        for (int i = 1; i <= 20000; i += 3)
            removed << QStringLiteral("v%1").arg(i);
        QCOMPARE(rows.Remove(removed).size(), removed.size());
        QCOMPARE(rows.size(), 20000 - removed.size());
        QCOMPARE(rows.value(1).value("id").toString(), QStringLiteral("v2"));
        QCOMPARE(rows.value(rows.RowCount() - 1).value("id").toString(), QStringLiteral("v20000"));
        QVERIFY(consistent(rows));
    }

    // Live updates kept in a burst and merged later, in slices: in the
    // order heard (a later update of a video wins), at the row the video
    // has by then, only the built rows reported for a repaint, and nothing
    // for a video that lost its row meanwhile.
    void keptUpdatesMergedLater_data()
    {
        QTest::addColumn<int>("slice");
        QTest::newRow("all at once") << -1;
        QTest::newRow("one at a time") << 1;
        QTest::newRow("three at a time") << 3;
    }

    void keptUpdatesMergedLater()
    {
        QFETCH(int, slice);
        DownloadRows rows = list(10);
        rows.StartBuilding(1);
        int first = 0;
        int last = 0;
        rows.BuildNext(6, first, last); // rows 1..6 built, v7..v10 not yet
        rows.Keep("v2", {{"downsize", 10}, {"speed", 5}});
        rows.Keep("v9", {{"downsize", 90}});
        rows.Keep("v2", {{"downsize", 20}});
        rows.Keep("v5", {{"pause", true}});
        rows.Keep("v3", {{"downsize", 30}});
        rows.Keep("nowhere", {{"downsize", 1}});
        QCOMPARE(rows.KeptCount(), 6);
        // Kept only: the records do not show it yet.
        QVERIFY(!rows.value(2).contains("downsize"));
        QVERIFY(!rows.IsLive(2));

        // A removal meanwhile: v5's update goes with its row, v9 and v3 move up.
        QCOMPARE(rows.Remove({"v1", "v5"}), (QList<int>{1, 5}));
        QList<int> reported;
        int merged = 0;
        while (rows.KeptCount() > 0) {
            const int before = rows.KeptCount();
            merged += rows.MergeKept(slice, first, last);
            QVERIFY(rows.KeptCount() < before);
            if (slice > 0)
                QVERIFY(before - rows.KeptCount() <= slice);
            if (first <= last)
                reported << first << last;
        }
        QCOMPARE(merged, 6);
        QCOMPARE(rows.value(rows.RowOf("v2")).value("downsize").toInt(), 20);
        QCOMPARE(rows.value(rows.RowOf("v2")).value("speed").toInt(), 5);
        QCOMPARE(rows.value(rows.RowOf("v3")).value("downsize").toInt(), 30);
        QCOMPARE(rows.value(rows.RowOf("v9")).value("downsize").toInt(), 90);
        QVERIFY(rows.IsLive(rows.RowOf("v2")));
        QVERIFY(!rows.IsLive(rows.RowOf("v4")));
        QCOMPARE(rows.RowOf("nowhere"), -1);
        QVERIFY(consistent(rows));
        // v2 and v3 are built (rows 1 and 2 now); v9 (row 7) is not, and
        // shows its record once built.
        QVERIFY(!reported.isEmpty());
        QCOMPARE(*std::min_element(reported.begin(), reported.end()), 1);
        QCOMPARE(*std::max_element(reported.begin(), reported.end()), 2);
        QVERIFY(!rows.IsBuilt(rows.RowOf("v9")));
        QCOMPARE(rows.MergeKept(slice, first, last), 0);
        QVERIFY(first > last);
    }

    // Thousands kept in one burst, merged a slice at a time: every video
    // ends with its last update, and a clear drops what is left.
    void keptBurstOfALongList()
    {
        DownloadRows rows = list(20000);
        for (int second = 1; second <= 2; ++second) {
            for (int i = 1; i <= 20000; ++i)
                rows.Keep(QStringLiteral("v%1").arg(i), {{"downsize", second * 100000 + i}});
        }
        int first = 0;
        int last = 0;
        QCOMPARE(rows.MergeKept(25000, first, last), 25000);
        QCOMPARE(rows.KeptCount(), 15000);
        QCOMPARE(first, 1);
        QCOMPARE(last, 20000);
        QCOMPARE(rows.value(5000).value("downsize").toInt(), 205000);
        QCOMPARE(rows.value(6000).value("downsize").toInt(), 106000);
        QCOMPARE(rows.MergeKept(-1, first, last), 15000);
        for (int row : {1, 6000, 20000})
            QCOMPARE(rows.value(row).value("downsize").toInt(), 200000 + row);

        rows.Keep("v7", {{"downsize", 1}});
        rows.Clear();
        QCOMPARE(rows.KeptCount(), 0);
        QCOMPARE(rows.MergeKept(-1, first, last), 0);
    }

    void clearForgetsEverything()
    {
        DownloadRows rows = list(3);
        rows.StartBuilding(1);
        rows.Clear();
        QCOMPARE(rows.RowCount(), 0);
        QVERIFY(rows.isEmpty());
        QVERIFY(!rows.IsBuilding());
        QCOMPARE(rows.RowOf("v1"), -1);
    }
};

QTEST_APPLESS_MAIN(TestDownloadRows)
#include "tst_downloadrows.moc"
