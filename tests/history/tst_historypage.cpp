#include "core/AppValues.h"
#include "store/ValueNames.h"
#include "shell/MainWidgetPointer.h"
#include "core/PageRegistry.h"
#include "history/HistoryClock.h"
#include "history/HistoryPage.h"
#include "history/HistoryPictureCache.h"
#include "history/HistoryTileGrid.h"
#include "history/RecordItemWidget.h"
#include "history/RecordTitleWidget.h"
#include "store/VideoRecords.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestWidgets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QtTest>

namespace {
const QDate kToday(2026, 12, 9);

QString daysBack(int days, int minutesBefore = 0)
{
    return QDateTime(kToday.addDays(-days), QTime(20, 0)).addSecs(-60 * minutesBefore).toString("yyyy-MM-dd hh:mm:ss");
}

QVariantMap record(const QString &id, const QString &watchtime, const QString &picurl = QString(),
    const QString &videotime = QStringLiteral("600"), const QString &playtime = QStringLiteral("300"))
{
    return QVariantMap { { "id", id }, { "title", "第" + id + "讲" }, { "picurl", picurl }, { "watchtime", watchtime },
        { "videotime", videotime }, { "playtime", playtime } };
}

QVariantMap listOf(const QList<QVariantMap> &records)
{
    QVariantMap list;
    for (const QVariantMap &entry : records)
        list.insert(entry.value("id").toString(), entry);
    return list;
}

// Records the calls a tile makes on the main window and the player.
QStringList &calls()
{
    static QStringList list;
    return list;
}

class RecordingPage : public QWidget
{
    Q_OBJECT
public:
    explicit RecordingPage(const QString &name)
        : m_name(name)
    {
    }
    Q_INVOKABLE void SwitchPage(const QString &page) { calls() << m_name + ".SwitchPage(" + page + ")"; }
    Q_INVOKABLE void PlayVideo(const QString &videoId) { calls() << m_name + ".PlayVideo(" + videoId + ")"; }

private:
    QString m_name;
};

// The picture downloads of one page, in order, and how many ran at once.
struct PictureWatch {
    QStringList requested;
    QStringList kept;
    QStringList failed;
    int inFlight = 0;
    int mostInFlight = 0;
    QElapsedTimer clock;
    QHash<QString, qint64> startedMs;
    QHash<QString, qint64> tookMs;

    explicit PictureWatch(HistoryPage &page)
    {
        clock.start();
        QObject::connect(&page, &HistoryPage::pictureRequested, [this](const QString &id) {
            requested << id;
            mostInFlight = qMax(mostInFlight, ++inFlight);
            startedMs.insert(id, clock.elapsed());
        });
        QObject::connect(&page, &HistoryPage::pictureFinished, [this](const QString &id, bool ok) {
            --inFlight;
            tookMs.insert(id, clock.elapsed() - startedMs.value(id));
            (ok ? kept : failed) << id;
        });
    }
};
} // namespace

class TestHistoryPage : public QObject
{
    Q_OBJECT

private:
    TestEnvironment m_environment;
    DemoServer m_server;
    QStringList m_pictureIds; // videos the demo server has pictures for

    QString pictureUrl(int index) const
    {
        return m_server.filesBaseUrl() + "picture/" + m_pictureIds.at(index % m_pictureIds.size()) + ".jpg";
    }

    // Records r00, r01, ... watched today, newest first, with the demo pictures.
    QList<QVariantMap> pictureRecords(int count) const
    {
        QList<QVariantMap> records;
        for (int i = 0; i < count; ++i)
            records << record(QString("r%1").arg(i, 2, 10, QChar('0')), daysBack(0, i), pictureUrl(i));
        return records;
    }

    int pictureRequestsAtServer() const
    {
        return QString::fromUtf8(ReadTestFile(m_server.contentDir() + "/nginx/access.log")).count("GET /picture/");
    }

    static QWidget *contents(HistoryPage &page) { return child<QWidget>(&page, "scrollAreaWidgetContents"); }
    static QScrollArea *scrollArea(HistoryPage &page) { return child<QScrollArea>(&page, "scrollArea"); }

    // The page from the top: headings and tiles in the order they show.
    static QWidgetList pageOrder(HistoryPage &page)
    {
        QWidgetList order;
        QLayout *layout = contents(page)->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *widget = layout->itemAt(i)->widget();
            if (auto *grid = qobject_cast<HistoryTileGrid *>(widget)) {
                for (int j = 0; j < grid->TileCount(); ++j)
                    order << grid->TileAt(j);
            } else {
                order << widget;
            }
        }
        return order;
    }

    static QList<RecordItemWidget *> tiles(HistoryPage &page)
    {
        QList<RecordItemWidget *> list;
        for (QWidget *widget : pageOrder(page)) {
            if (auto *tile = qobject_cast<RecordItemWidget *>(widget))
                list << tile;
        }
        return list;
    }

    static QString idOf(RecordItemWidget *tile) { return tile->property("info").toMap().value("id").toString(); }

    // "#heading" or a tile's video id, from the top.
    static QStringList layoutOrder(HistoryPage &page)
    {
        QStringList order;
        for (QWidget *widget : pageOrder(page)) {
            if (auto *heading = qobject_cast<RecordTitleWidget *>(widget))
                order << "#" + heading->Title();
            else if (auto *tile = qobject_cast<RecordItemWidget *>(widget))
                order << idOf(tile);
        }
        return order;
    }

    // The ids of the tiles the viewport shows.
    static QSet<QString> visibleIds(HistoryPage &page)
    {
        QSet<QString> ids;
        for (RecordItemWidget *tile : tiles(page)) {
            if (!tile->visibleRegion().isEmpty())
                ids << idOf(tile);
        }
        return ids;
    }

    static QSet<QString> idsWithPictures(HistoryPage &page)
    {
        QSet<QString> ids;
        for (RecordItemWidget *tile : tiles(page)) {
            if (tile->HasPicture())
                ids << idOf(tile);
        }
        return ids;
    }

    static void showBuilt(HistoryPage &page, int records)
    {
        page.resize(960, 560);
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(tiles(page).size(), records, 60000);
        QTRY_COMPARE(page.PendingRecordCount(), 0);
        // The last tile's day grid is placed by a layout request still posted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // Waits until every visible tile shows its picture and nothing is in flight.
    static void waitVisiblePictures(HistoryPage &page)
    {
        auto shown = [&] {
            const QSet<QString> visible = visibleIds(page);
            return !visible.isEmpty() && idsWithPictures(page).contains(visible) && !page.IsPictureDownloadInFlight();
        };
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 30000);
        if (!shown()) {
            QStringList visible = visibleIds(page).values(), pictured = idsWithPictures(page).values();
            std::sort(visible.begin(), visible.end());
            std::sort(pictured.begin(), pictured.end());
            QFAIL(qPrintable("visible " + visible.join(',') + "; with pictures " + pictured.join(',')));
        }
    }

private slots:
    void initTestCase()
    {
        TestEnvironment::UseUser("hist_page_student");
        HistoryClock::SetToday(kToday);
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        for (const QString &file : QDir(m_server.contentDir() + "/www/picture").entryList({ "*.jpg" }, QDir::Files))
            m_pictureIds << file.chopped(4);
        QVERIFY(m_pictureIds.size() >= 3);
    }

    void init()
    {
        QDir(m_environment.root() + "/cache").removeRecursively();
        SetAppValue(ValueNames::kHistoryList, QVariant());
        calls().clear();
        m_server.clearFaults();
    }

    // Newest first, one heading per day group, the tile texts and bars.
    void buildsNewestFirstUnderDayHeadings()
    {
        SetAppValue(ValueNames::kHistoryList,
            listOf({ record("today", daysBack(0, 10), QString(), "0", "120"), record("same", daysBack(0, 10)),
                record("yesterday", daysBack(1), QString(), "600", "900"), record("fiveDays", daysBack(5)),
                record("twentyDays", daysBack(20)), record("fortyDays", daysBack(40)),
                record("unreadable", "上周五"), record("replaced", daysBack(3)) }));
        // Watched again here and not uploaded yet: its newer time and position win.
        UpdateVideo("replaced",
            { { "title", "第replaced讲" }, { "watchtime", QDateTime(kToday, QTime(20, 30)).toString(Qt::ISODate) },
                { "videotime", 200 }, { "playtime", 50 }, { "uploaded", false } },
            true);

        HistoryPage page;
        showBuilt(page, 8);
        QCOMPARE(layoutOrder(page),
            QStringList({ "#今天", "replaced", "same", "today", "#昨天", "yesterday", "#本周", "fiveDays", "#本月",
                "twentyDays", "#更早以前", "fortyDays", "unreadable" }));

        struct Expected {
            const char *id;
            const char *text;
            int bar;
        };
        const QList<Expected> expected { { "replaced", "观看到25%", 25 }, { "today", "观看到0%", 0 },
            { "yesterday", "观看到150%", 100 }, { "fiveDays", "观看到50%", 50 } };
        for (const Expected &item : expected) {
            RecordItemWidget *tile = nullptr;
            for (RecordItemWidget *candidate : tiles(page)) {
                if (idOf(candidate) == item.id)
                    tile = candidate;
            }
            QVERIFY(tile);
            QCOMPARE(child<QLabel>(tile, "labelProgress")->text(), QString(item.text));
            QCOMPARE(child<QProgressBar>(tile, "progressBar")->value(), item.bar);
            QCOMPARE(child<QLabel>(tile, "labelTitle")->text(), QString("第%1讲").arg(item.id));
        }
        UpdateVideo("replaced", { { "uploaded", true } }, false);
    }

    // Headings span the row beside the scroll bar without pushing the
    // contents wider than the viewport.
    void headingsTakeTheirOwnRow()
    {
        SetAppValue(ValueNames::kHistoryList, listOf(pictureRecords(30) << record("old", daysBack(40))));
        HistoryPage page;
        showBuilt(page, 31);
        QScrollArea *area = scrollArea(page);
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
        QTRY_VERIFY(contents(page)->width() <= area->viewport()->width());
        const auto headings = contents(page)->findChildren<RecordTitleWidget *>();
        QCOMPARE(headings.size(), 2);
        const QList<RecordItemWidget *> all = tiles(page);
        auto at = [&](QWidget *widget) { return widget->mapTo(contents(page), QPoint(0, 0)); };
        QVERIFY(at(all.first()).y() >= at(headings.first()).y() + headings.first()->height());
        QCOMPARE(at(all.first()).x(), 30);
        for (RecordTitleWidget *heading : headings)
            QCOMPARE(heading->width(), area->viewport()->width() - 60);
        // Tiles wrap at the row's end, no wider than the heading above them.
        const int rowEnd = 30 + headings.first()->width();
        for (RecordItemWidget *tile : all)
            QVERIFY2(at(tile).x() + tile->width() <= rowEnd, qPrintable(idOf(tile)));
        QVERIFY(at(all.at(1)).y() == at(all.first()).y());
        // The last tile sits on a row of its own after the second heading.
        QTRY_VERIFY(at(all.last()).y() >= at(headings.last()).y() + headings.last()->height());
        QCOMPARE(at(all.last()).x(), 30);
        QVERIFY(at(all.last()).y() > at(all.at(all.size() - 2)).y());
    }

    void hidingStopsTheBuildAndShowingStartsOver()
    {
        QList<QVariantMap> records;
        for (int i = 0; i < 600; ++i)
            records << record(QString("h%1").arg(i, 3, 10, QChar('0')), daysBack(i / 10, i % 10));
        SetAppValue(ValueNames::kHistoryList, listOf(records));

        HistoryPage page;
        page.resize(960, 560);
        page.show();
        QTRY_VERIFY(tiles(page).size() >= 10);
        QVERIFY(page.PendingRecordCount() > 0);
        const QPointer<RecordItemWidget> shownBefore = tiles(page).first();
        const int builtBefore = tiles(page).size();
        page.hide();
        QCOMPARE(tiles(page).size(), 0);
        QVERIFY(contents(page)->findChildren<RecordTitleWidget *>().isEmpty());
        QCOMPARE(page.PendingRecordCount(), 0);
        // The tiles of the stopped build are freed over the next ticks.
        QCOMPARE(page.RetiredTileCount(), builtBefore);
        QVERIFY(shownBefore && !shownBefore->isVisible());
        QTRY_VERIFY(!shownBefore);
        QTRY_COMPARE(page.RetiredTileCount(), 0);
        QTest::qWait(100);
        QCOMPARE(tiles(page).size(), 0);

        page.show();
        QTRY_VERIFY(!tiles(page).isEmpty());
        QCOMPARE(layoutOrder(page).mid(0, 2), QStringList({ "#今天", "h000" }));
        QTRY_COMPARE_WITH_TIMEOUT(tiles(page).size(), 600, 60000);
        QCOMPARE(layoutOrder(page).count("#今天"), 1);
        QCOMPARE(layoutOrder(page).count("#更早以前"), 1);

        // Shown again at once, while the last visit's 600 tiles are still
        // being freed: the new build is whole and only its tiles remain.
        page.hide();
        QVERIFY(page.RetiredTileCount() >= 600);
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(tiles(page).size(), 600, 60000);
        QTRY_COMPARE(page.RetiredTileCount(), 0);
        QCOMPARE(layoutOrder(page).mid(0, 2), QStringList({ "#今天", "h000" }));
        QCOMPARE(contents(page)->findChildren<RecordItemWidget *>().size(), 600);
        QCOMPARE(contents(page)->findChildren<HistoryTileGrid *>().size(), 5);
    }

    void picturesOnlyForVisibleTilesOneAtATime()
    {
        SetAppValue(ValueNames::kHistoryList, listOf(pictureRecords(40)));
        const int atServerBefore = pictureRequestsAtServer();
        HistoryPage page;
        PictureWatch watch(page);
        showBuilt(page, 40);
        waitVisiblePictures(page);

        const QSet<QString> visible = visibleIds(page);
        QVERIFY(visible.size() < 40);
        QCOMPARE(QSet<QString>(watch.requested.begin(), watch.requested.end()), visible);
        QCOMPARE(watch.requested.size(), visible.size());
        QCOMPARE(watch.mostInFlight, 1);
        QCOMPARE(watch.kept.size(), visible.size());
        QTRY_COMPARE(pictureRequestsAtServer() - atServerBefore, visible.size());
        for (RecordItemWidget *tile : tiles(page))
            QCOMPARE(QFile::exists(HistoryPictureCache::PicturePath(idOf(tile))), visible.contains(idOf(tile)));

        // Scrolled to the end: the tiles now in view follow, still one at a time.
        scrollArea(page)->verticalScrollBar()->setValue(scrollArea(page)->verticalScrollBar()->maximum());
        QTRY_VERIFY(visibleIds(page).contains("r39"));
        waitVisiblePictures(page);
        QVERIFY(idsWithPictures(page).contains("r39"));
        QCOMPARE(watch.mostInFlight, 1);
        QCOMPARE(QSet<QString>(watch.requested.begin(), watch.requested.end()).size(), watch.requested.size());
    }

    void cachedPicturesAreNotFetchedAgainAfterARestart()
    {
        SetAppValue(ValueNames::kHistoryList, listOf(pictureRecords(12)));
        {
            HistoryPage first;
            showBuilt(first, 12);
            waitVisiblePictures(first);
        }
        const int atServer = pictureRequestsAtServer();

        HistoryPage again;
        PictureWatch watch(again);
        showBuilt(again, 12);
        waitVisiblePictures(again);
        QTest::qWait(700); // a scan after the last tile would show up here
        QVERIFY2(watch.requested.isEmpty(), qPrintable(watch.requested.join(',')));
        QCOMPARE(pictureRequestsAtServer(), atServer);
    }

    void brokenCachedPictureIsDeletedAndFetchedAgain()
    {
        SetAppValue(ValueNames::kHistoryList, listOf(pictureRecords(3)));
        const QString broken = HistoryPictureCache::PicturePath("r01");
        QVERIFY(WriteTestFile(broken, QByteArray("<html>not a picture</html>")));

        HistoryPage page;
        PictureWatch watch(page);
        showBuilt(page, 3);
        QTRY_VERIFY(!QFile::exists(broken));
        QTRY_COMPARE(watch.kept, QStringList({ "r00", "r02" }));
        QVERIFY(!idsWithPictures(page).contains("r01"));

        // The next scan (a scroll, a resize or the next visit) fetches it.
        page.resize(900, 560);
        QTRY_COMPARE(watch.kept, QStringList({ "r00", "r02", "r01" }));
        QVERIFY(QImage(broken).width() > 0);
        QTRY_VERIFY(idsWithPictures(page).contains("r01"));
    }

    // A picture that fails leaves no file behind and the next tile is fetched.
    void failedPictureLeavesNoFile_data()
    {
        QTest::addColumn<QString>("action"); // demo-server action the picture address names
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("address"); // or a fixed address
        QTest::addColumn<bool>("requested");
        QTest::newRow("connection closed") << "HistoryPicture" << "close" << QString() << true;
        QTest::newRow("cut reply, not a picture") << "HistoryPicture" << "malformed" << QString() << true;
        QTest::newRow("server error page") << "HistoryPicture" << "code:500" << QString() << true;
        QTest::newRow("missing file") << QString() << QString() << "picture/no-such-video.jpg" << true;
        QTest::newRow("local file address") << QString() << QString() << "file://" << false;
        QTest::newRow("empty address") << QString() << QString() << "" << false;
    }

    void failedPictureLeavesNoFile()
    {
        QFETCH(QString, action);
        QFETCH(QString, rule);
        QFETCH(QString, address);
        QFETCH(bool, requested);
        QString url;
        if (!action.isEmpty()) {
            QVERIFY(m_server.setFault(action, rule));
            url = m_server.baseUrl() + "Open/" + action;
        } else if (address == "file://") {
            url = "file://" + m_server.contentDir() + "/www/picture/" + m_pictureIds.first() + ".jpg";
        } else if (!address.isEmpty()) {
            url = m_server.filesBaseUrl() + address;
        }
        SetAppValue(ValueNames::kHistoryList, listOf({ record("bad", daysBack(0, 0), url), record("good", daysBack(0, 1), pictureUrl(1)) }));

        HistoryPage page;
        PictureWatch watch(page);
        showBuilt(page, 2);
        QTRY_COMPARE(watch.kept, QStringList({ "good" }));
        QCOMPARE(watch.requested, requested ? QStringList({ "bad", "good" }) : QStringList({ "good" }));
        QCOMPARE(watch.failed, requested ? QStringList({ "bad" }) : QStringList());
        QVERIFY(!QFile::exists(HistoryPictureCache::PicturePath("bad")));
        QCOMPARE(idsWithPictures(page), QSet<QString>({ "good" }));
        QCOMPARE(QDir(m_environment.root() + "/cache").entryList(QDir::Files | QDir::Hidden),
            QStringList({ QFileInfo(HistoryPictureCache::PicturePath("good")).fileName() }));
    }

    void silentServerTimesOutAndTheNextTileIsFetched()
    {
        QVERIFY(m_server.setFault("HistorySilent", "delay:12000"));
        SetAppValue(ValueNames::kHistoryList,
            listOf({ record("silent", daysBack(0, 0), m_server.baseUrl() + "Open/HistorySilent"),
                record("next", daysBack(0, 1), pictureUrl(2)) }));
        HistoryPage page;
        PictureWatch watch(page);
        showBuilt(page, 2);
        QTRY_COMPARE(watch.requested, QStringList({ "silent" }));
        // A scan while it waits starts no second download and does not ask
        // for the waiting picture again.
        page.resize(900, 560);
        QTRY_COMPARE_WITH_TIMEOUT(watch.failed, QStringList({ "silent" }), 11000);
        // It waited out the limit: far less would mean it gave up early.
        QVERIFY2(watch.tookMs.value("silent") >= HistoryPage::kPictureTimeoutMs - 100,
            qPrintable(QString::number(watch.tookMs.value("silent"))));
        QTRY_COMPARE(watch.kept, QStringList({ "next" }));
        QCOMPARE(watch.requested, QStringList({ "silent", "next" }));
        QCOMPARE(watch.mostInFlight, 1);
        QVERIFY(!QFile::exists(HistoryPictureCache::PicturePath("silent")));
    }

    // Resting on a picture shows the play sign over it; leaving hides it.
    void restingOnThePictureShowsThePlaySign()
    {
        SetAppValue(ValueNames::kHistoryList, listOf({ record("v1", daysBack(0, 0)), record("v2", daysBack(0, 1)) }));
        HistoryPage page;
        showBuilt(page, 2);
        RecordItemWidget *first = tiles(page).at(0);
        auto *button = child<QPushButton>(first, "buttonView");
        QVERIFY(!first->IsPlaySignShown());
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
        QApplication::sendEvent(button, &enter);
        QVERIFY(first->IsPlaySignShown());
        QCOMPARE(button->iconSize(), QSize(48, 48));
        QVERIFY(!button->icon().pixmap(button->iconSize()).isNull());
        QVERIFY(!tiles(page).at(1)->IsPlaySignShown());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QVERIFY(!first->IsPlaySignShown());
    }

    void tileClickShowsThePlayerAndPlaysTheVideo()
    {
        RecordingPage main("main");
        RecordingPage player("player");
        SetMainWidget(&main);
        RegisterPage("player", &player);
        SetAppValue(ValueNames::kHistoryList, listOf({ record("v1", daysBack(0, 0)), record("v2", daysBack(1)) }));

        HistoryPage page;
        showBuilt(page, 2);
        QTest::mouseClick(child<QPushButton>(tiles(page).at(1), "buttonView"), Qt::LeftButton);
        QTRY_COMPARE(calls(), QStringList({ "main.SwitchPage(player)", "player.PlayVideo(v2)" }));

        // Without a player page a click does nothing.
        RegisterPage("player", nullptr);
        calls().clear();
        QTest::mouseClick(child<QPushButton>(tiles(page).at(0), "buttonView"), Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(calls(), QStringList());
        SetMainWidget(nullptr);
    }
};

QTEST_MAIN(TestHistoryPage)
#include "tst_historypage.moc"
