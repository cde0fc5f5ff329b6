/*
 * Tests a page that lists watch-history records newest first under day-group headings, lays them
 * out in grids of tiles and fetches a picture for each tile in view, keeping it in a file cache.
 * Each test stores a history list as an app value keyed by record id, builds a HistoryPage, shows
 * it and waits until every record has a place and none is pending before checking the layout, tile
 * texts and signals. A demo server started once serves the pictures and can be told to fail, while
 * loopback servers send slow, oversized or malformed replies. PictureWatch counts the page's
 * picture signals to check their order and that downloads never overlap. init clears the picture
 * cache, the history value, the recorded calls and the server faults so the tests stay
 * independent. The clock is fixed to kToday so the day groups do not depend on when the tests run.
 */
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
#include "store/Database.h"
#include "store/VideoRecords.h"
#include "store/WatchCoverageTable.h"
#include "tests/support/DemoServer.h"
#include "tests/support/LoopbackHttpServer.h"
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
#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

namespace {
// The fixed day handed to HistoryClock in initTestCase, so every time built by daysBack falls in a
// known day group whatever the real date.
const QDate kToday(2026, 12, 9);

// Watch time as text: 20:00 on the day `days` before kToday, minus `minutesBefore` minutes. For
// example, daysBack(0, 10) is 19:50 on kToday, so within one day a larger offset is an older time.
QString daysBack(int days, int minutesBefore = 0)
{
    return QDateTime(kToday.addDays(-days), QTime(20, 0)).addSecs(-60 * minutesBefore).toString("yyyy-MM-dd hh:mm:ss");
}

// One history entry in the form the page reads it. The title is built from the id, and the picture
// address is optional. Video length and position are seconds held as strings, 600 and 300 by
// default, so a default record is half watched.
QVariantMap record(const QString &id, const QString &watchtime, const QString &picurl = QString(),
    const QString &videotime = QStringLiteral("600"), const QString &playtime = QStringLiteral("300"))
{
    return QVariantMap { { "id", id }, { "title", "第" + id + "讲" }, { "picurl", picurl }, { "watchtime", watchtime },
        { "videotime", videotime }, { "playtime", playtime } };
}

// The stored history is a map keyed by id, so the order given is lost, and a repeated id keeps
// only its last entry.
QVariantMap listOf(const QList<QVariantMap> &records)
{
    QVariantMap list;
    for (const QVariantMap &entry : records)
        list.insert(entry.value("id").toString(), entry);
    return list;
}

// The CRC of a PNG chunk (type and data).
quint32 crc32(const QByteArray &bytes)
{
    // A bitwise CRC that takes the least significant bit first, starts from all ones and inverts
    // the result at the end.
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        // For each bit, 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so
        // the polynomial is XORed in only for set bits, with no branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// Records the calls a tile makes on the main window and the player.
QStringList &calls()
{
    // A function-local static, so both RecordingPage instances and every test share one list; init
    // clears it before each test.
    static QStringList list;
    return list;
}

// Widget registered as the main window or the player page in
// tileClickShowsThePlayerAndPlaysTheVideo. Its two methods can be invoked by name through the
// meta-object system, and each only appends "name.Method(arg)" to calls(), so a test can check
// which were called and in what order.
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
    // Ids in the order pictureRequested named them; kept and failed split the pictureFinished
    // reports by their ok flag.
    QStringList requested;
    QStringList kept;
    QStringList failed;
    // inFlight rises on each request and falls on each finish, and mostInFlight keeps its peak, so
    // a peak of 1 means no two downloads overlapped.
    int inFlight = 0;
    int mostInFlight = 0;
    QElapsedTimer clock;
    // Time since construction at which each id was requested, and how long it took to finish; a
    // finish with no matching request is measured from 0.
    QHash<QString, qint64> startedMs;
    QHash<QString, qint64> tookMs;

    // Built before the page is shown, so the first requests of the first scan are counted too.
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

// Each private slot is one test. The helpers find widgets by object name and read records through
// the grids' own accessors, because tiles exist only for records in view.
class TestHistoryPage : public QObject
{
    Q_OBJECT

private:
    // Provides the per-user files; the cache folder under root() holds the picture files and is
    // emptied in init.
    TestEnvironment m_environment;
    DemoServer m_server;
    QStringList m_pictureIds; // videos the demo server has pictures for

    // Cycles through the demo pictures by index modulo their count, so any index gets a served
    // picture; with three pictures, index 4 gets the second.
    QString pictureUrl(int index) const
    {
        return m_server.filesBaseUrl() + "picture/" + m_pictureIds.at(index % m_pictureIds.size()) + ".jpg";
    }

    // Records r00, r01, ... watched today, newest first, with the demo pictures.
    QList<QVariantMap> pictureRecords(int count) const
    {
        QList<QVariantMap> records;
        // Ids are padded to two digits (r00, r01, ...), and record i is i minutes older, so the
        // expected order is r00 first.
        for (int i = 0; i < count; ++i)
            records << record(QString("r%1").arg(i, 2, 10, QChar('0')), daysBack(0, i), pictureUrl(i));
        return records;
    }

    int pictureRequestsAtServer() const
    {
        // Counts picture GETs in the server's access log. The log grows across tests, so callers
        // compare against a count taken earlier.
        return QString::fromUtf8(ReadTestFile(m_server.contentDir() + "/nginx/access.log")).count("GET /picture/");
    }

    // child<>() finds each widget by its object name.
    static QWidget *contents(HistoryPage &page) { return child<QWidget>(&page, "scrollAreaWidgetContents"); }
    static QScrollArea *scrollArea(HistoryPage &page) { return child<QScrollArea>(&page, "scrollArea"); }

    static QList<HistoryTileGrid *> grids(HistoryPage &page)
    {
        QList<HistoryTileGrid *> list;
        QLayout *layout = contents(page)->layout();
        for (int i = 0; i < layout->count(); ++i) {
            // Only layout items that are tile grids are kept; headings, and items without a
            // widget, fail the cast and are skipped.
            if (auto *grid = qobject_cast<HistoryTileGrid *>(layout->itemAt(i)->widget()))
                list << grid;
        }
        return list;
    }

    // The tiles there are: those of the records in view, from the top.
    static QList<RecordItemWidget *> tiles(HistoryPage &page)
    {
        QList<RecordItemWidget *> list;
        for (HistoryTileGrid *grid : grids(page))
            list << grid->ShownTiles();
        return list;
    }

    // Records with a place on the page, in view or not.
    static int recordCount(HistoryPage &page)
    {
        int count = 0;
        for (HistoryTileGrid *grid : grids(page))
            count += grid->TileCount();
        return count;
    }

    // Reads the id from the record map the tile carries in its "info" property. Scrolling hands
    // tiles to other records, so this gives the record a tile shows now, not the one it was made
    // for.
    static QString idOf(RecordItemWidget *tile) { return tile->property("info").toMap().value("id").toString(); }

    // "#heading" or a record's video id, from the top.
    static QStringList layoutOrder(HistoryPage &page)
    {
        QStringList order;
        QLayout *layout = contents(page)->layout();
        for (int i = 0; i < layout->count(); ++i) {
            QWidget *widget = layout->itemAt(i)->widget();
            if (auto *heading = qobject_cast<RecordTitleWidget *>(widget)) {
                // Headings get a '#' prefix so they cannot be mistaken for record ids. Records
                // come from RecordAt, so records with no tile are listed too.
                order << "#" + heading->Title();
            } else if (auto *grid = qobject_cast<HistoryTileGrid *>(widget)) {
                for (int j = 0; j < grid->TileCount(); ++j)
                    order << grid->RecordAt(j).value("id").toString();
            }
        }
        return order;
    }

    static QStringList recordIds(HistoryPage &page)
    {
        QStringList ids;
        for (const QString &entry : layoutOrder(page)) {
            if (!entry.startsWith('#'))
                ids << entry;
        }
        return ids;
    }

    // The tile of a record, scrolled into view (only records in view have one).
    static RecordItemWidget *tileOf(HistoryPage &page, const QString &id)
    {
        for (HistoryTileGrid *grid : grids(page)) {
            for (int i = 0; i < grid->TileCount(); ++i) {
                if (grid->RecordAt(i).value("id").toString() != id)
                    continue;
                // CellRect is relative to its grid, so it is shifted by the grid's position into
                // contents coordinates before scrolling.
                const QRect cell = grid->CellRect(i).translated(grid->pos());
                // The vertical margin of half the cell height brings the whole cell into view, not
                // just its centre.
                scrollArea(page)->ensureVisible(cell.center().x(), cell.center().y(), 0, cell.height() / 2);
                // Waits up to 10 s for the scroll to give the record a visible tile. If the wait
                // times out, TileAt may still be null, which the callers check.
                QTest::qWaitFor([&] { return grid->TileAt(i) && grid->TileAt(i)->isVisible(); }, 10000);
                return grid->TileAt(i);
            }
        }
        // No grid holds the id.
        return nullptr;
    }

    // The ids of the tiles the viewport shows.
    static QSet<QString> visibleIds(HistoryPage &page)
    {
        QSet<QString> ids;
        for (RecordItemWidget *tile : tiles(page)) {
            // A tile counts as visible when any part of it shows in the viewport, even a sliver at
            // the edge.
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
        // A fixed size keeps the number of tiles in view the same on every run.
        page.resize(960, 560);
        page.show();
        // Waits up to 60 s for every record to have a place, then until the page reports no record
        // left to build.
        QTRY_COMPARE_WITH_TIMEOUT(recordCount(page), records, 60000);
        QTRY_COMPARE(page.PendingRecordCount(), 0);
        // The last tile's day grid is placed by a layout request still posted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }

    // Waits until every visible tile shows its picture and nothing is in flight.
    static void waitVisiblePictures(HistoryPage &page)
    {
        auto shown = [&] {
            const QSet<QString> visible = visibleIds(page);
            // QSet::contains with a set checks that the visible ids are a subset of those with
            // pictures. An empty view never counts as done, and a download still in flight could
            // change the result.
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
        // Selects the user whose database and app values the tests read and write, and fixes the
        // clock before any page is built.
        TestEnvironment::UseUser("hist_page_student");
        HistoryClock::SetToday(kToday);
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        for (const QString &file : QDir(m_server.contentDir() + "/www/picture").entryList({ "*.jpg" }, QDir::Files))
            m_pictureIds << file.chopped(4);
        // At least three are needed so that records 0 to 2 get different served pictures.
        QVERIFY(m_pictureIds.size() >= 3);
    }

    void init()
    {
        // Empties the picture cache so that each test fetches from scratch;
        // cachedPicturesAreNotFetchedAgainAfterARestart builds its own cache within one test.
        QDir(m_environment.root() + "/cache").removeRecursively();
        SetAppValue(ValueNames::kHistoryList, QVariant());
        calls().clear();
        // Keeps a fault set by one test from breaking the next one's downloads.
        m_server.clearFaults();
    }

    // Newest first, one heading per day group, the tile texts and bars.
    void buildsNewestFirstUnderDayHeadings()
    {
        // Eight records: three today, one each 1, 5, 20 and 40 days back, one whose watch time
        // cannot be read, and "replaced", which is stored 3 days back.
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
        // The record with the unreadable time lands in the last group, after the 40-day record.
        QCOMPARE(layoutOrder(page),
            QStringList({ "#今天", "replaced", "same", "today", "#昨天", "yesterday", "#本周", "fiveDays", "#本月",
                "twentyDays", "#更早以前", "fortyDays", "unreadable" }));

        struct Expected {
            const char *id;
            const char *text;
            int bar;
        };
        // "today" has a length of 0 and the test expects 0%. "yesterday" has a position of 900 in
        // 600 seconds, so its text reads 150% while its bar stops at 100.
        const QList<Expected> expected { { "replaced", "观看到25%", 25 }, { "today", "观看到0%", 0 },
            { "yesterday", "观看到150%", 100 }, { "fiveDays", "观看到50%", 50 } };
        for (const Expected &item : expected) {
            // tileOf scrolls each record into view first, since only records in view have a tile.
            RecordItemWidget *tile = tileOf(page, item.id);
            QVERIFY(tile);
            QCOMPARE(child<QLabel>(tile, "labelProgress")->text(), QString(item.text));
            QCOMPARE(child<QProgressBar>(tile, "progressBar")->value(), item.bar);
            QCOMPARE(child<QLabel>(tile, "labelTitle")->text(), QString("第%1讲").arg(item.id));
        }
        // Marks the local row as uploaded again so that it does not stay unsent for later tests.
        UpdateVideo("replaced", { { "uploaded", true } }, false);
    }

    // The seconds really watched here: the mark from 90 % on, the share below.
    void tilesShowTheWatchedSeconds()
    {
        // Both records have a position of 95 in 100 seconds, so only their coverage tells them
        // apart.
        SetAppValue(ValueNames::kHistoryList,
            listOf({ record("ninety", daysBack(0, 10), QString(), "100", "95"),
                record("eightyNine", daysBack(0, 9), QString(), "100", "95"), record("never", daysBack(0, 8)) }));
        // Gives both local rows a length of 100 seconds, which the coverage ranges are measured
        // against.
        for (const char *id : { "ninety", "eightyNine" })
            UpdateVideo(id, { { "videotime", 100 }, { "uploaded", true } }, true);
        // 0-30 and 40-100 cover 30 + 60 = 90 seconds, which is 90% of 100 and earns the mark. 0-89
        // covers 89 seconds and is shown as a share.
        WatchCoverageTable::Write("ninety", CoverageRanges::Parse("0-30,40-100"));
        WatchCoverageTable::Write("eightyNine", CoverageRanges::Parse("0-89"));

        HistoryPage page;
        showBuilt(page, 3);
        QMap<QString, QString> shown;
        for (RecordItemWidget *tile : tiles(page)) {
            auto *label = tile->findChild<QLabel *>("labelCoverage");
            // A tile with no coverage label records "-"; "never" has no coverage row.
            shown.insert(idOf(tile), label ? label->text() : QStringLiteral("-"));
            // The position's own text stays as it is.
            if (idOf(tile) != QLatin1String("never"))
                QCOMPARE(child<QLabel>(tile, "labelProgress")->text(), QStringLiteral("观看到95%"));
        }
        QCOMPARE(shown.value("ninety"), QStringLiteral("已看完"));
        QCOMPARE(shown.value("eightyNine"), QStringLiteral("看过89%"));
        QCOMPARE(shown.value("never"), QStringLiteral("-"));
        // Writing empty ranges resets both rows for later tests.
        WatchCoverageTable::Write("ninety", CoverageRanges());
        WatchCoverageTable::Write("eightyNine", CoverageRanges());
    }

    // A long history shows its tiles before the shares really watched have
    // been read; the tiles in view show them when they arrive, the others
    // as they scroll in, and a later visit reads them anew.
    void sharesFollowTheRecordsOfALongHistory()
    {
        constexpr int kCount = 1100;
        const auto idOfRecord = [](int i) { return QString("s%1").arg(i, 4, 10, QChar('0')); };
        // A third watched to the end, a third half, a third never here.
        const auto expectedShare = [&](const QString &id) -> QString {
            const int i = id.mid(1).toInt();
            return i % 3 == 0 ? "已看完" : i % 3 == 1 ? "看过50%" : "-";
        };
        QList<QVariantMap> records;
        for (int i = 0; i < kCount; ++i)
            records << record(idOfRecord(i), daysBack(i / 100, i % 100));
        SetAppValue(ValueNames::kHistoryList, listOf(records));
        // Makes the study tables; the rows go in one transaction below.
        WatchCoverageTable::Write(idOfRecord(0), CoverageRanges::Parse("0-600"));
        {
            QSqlDatabase db = DefaultConnection();
            // All the video and coverage rows go through one transaction instead of one commit per
            // row.
            QVERIFY(OpenCurrentUserDatabase(db) && db.transaction());
            QSqlQuery insert(db);
            QVERIFY(insert.prepare("INSERT OR REPLACE INTO WatchCoverage (id, ranges, updated) VALUES (?, ?, ?)"));
            for (int i = 0; i < kCount; ++i) {
                QVERIFY(WriteVideoRow(db, idOfRecord(i), { { "videotime", 600 }, { "uploaded", true } }, true));
                // Every record with i % 3 == 2 gets no coverage row and so shows "-".
                if (i % 3 == 2)
                    continue;
                insert.addBindValue(idOfRecord(i));
                // On a 600-second video, 0-600 covers all of it and 0-300 covers half, which shows
                // as 50%.
                insert.addBindValue(i % 3 == 0 ? "0-600" : "0-300");
                insert.addBindValue("2026-12-09T20:00:00");
                QVERIFY(insert.exec());
            }
            QVERIFY(db.commit());
        }
        const auto shownShare = [](RecordItemWidget *tile) -> QString {
            auto *label = tile->findChild<QLabel *>("labelCoverage");
            // A label hidden inside its tile counts as showing no share.
            return label && label->isVisibleTo(tile) ? label->text() : QString("-");
        };

        HistoryPage page;
        QSignalSpy built(&page, &HistoryPage::buildFinished);
        // What the tiles in view show the moment the shares arrive.
        QStringList wrongWhenShown;
        int inViewWhenShown = 0;
        // Runs inside the coverageShown emission, so it sees the tiles exactly as they are when
        // the shares arrive; every tile in view must already show its share.
        connect(&page, &HistoryPage::coverageShown, this, [&] {
            for (RecordItemWidget *tile : tiles(page)) {
                ++inViewWhenShown;
                if (shownShare(tile) != expectedShare(idOf(tile)))
                    wrongWhenShown << idOf(tile) + ":" + shownShare(tile);
            }
        });
        page.resize(960, 560);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(built.count() == 1, 60000);
        QCOMPARE(recordCount(page), kCount);
        QVERIFY2(wrongWhenShown.isEmpty(), qPrintable(wrongWhenShown.join(' ')));
        // Checks the top, the middle and the end, then goes back near the top, so tiles handed to
        // new records while scrolling must show those records' shares.
        for (const int i : { 0, 1, 2, 700, 701, 1098, 1099, 3 }) {
            RecordItemWidget *tile = tileOf(page, idOfRecord(i));
            QVERIFY2(tile, qPrintable(idOfRecord(i)));
            QCOMPARE(shownShare(tile), expectedShare(idOfRecord(i)));
            // The default position of 300 in 600 seconds is 50% for every record.
            QCOMPARE(child<QLabel>(tile, "labelProgress")->text(), QStringLiteral("观看到50%"));
        }
        qDebug() << "tiles in view when the shares arrived:" << inViewWhenShown;

        // Left while its shares may still be on their way, the lesson half
        // watched is watched to the end before the next visit.
        page.hide();
        // Showing and hiding again at once leaves the earlier reads possibly unfinished. The
        // coverage written while the page is hidden must still appear on the next show.
        page.show();
        QTRY_VERIFY(recordCount(page) > 0);
        page.hide();
        WatchCoverageTable::Write(idOfRecord(1), CoverageRanges::Parse("0-600"));
        built.clear();
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(built.count() == 1, 60000);
        QCOMPARE(shownShare(tileOf(page, idOfRecord(1))), QStringLiteral("已看完"));
        QCOMPARE(shownShare(tileOf(page, idOfRecord(4))), QStringLiteral("看过50%"));
        QCOMPARE(shownShare(tileOf(page, idOfRecord(5))), QStringLiteral("-"));

        // The mark is green, the share grey, under the client's style sheet.
        QFile style(":/style/global.qss");
        // The label colours come from the application's style sheet, so it is loaded from
        // resources before the labels are grabbed.
        QVERIFY(style.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(style.readAll()));
        // Collects every distinct pixel colour in the label's rendering, with the alpha byte
        // masked off.
        const auto colours = [&](int i) {
            auto *label = tileOf(page, idOfRecord(i))->findChild<QLabel *>("labelCoverage");
            const QImage image = label->grab().toImage();
            QSet<QRgb> found;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    found << (image.pixel(x, y) & 0xffffff);
            return found;
        };
        const QSet<QRgb> watched = colours(0), half = colours(4);
        // Drops the style sheet before the checks, so later tests draw unstyled.
        qApp->setStyleSheet(QString());
        QVERIFY(watched.contains(0x67c048));
        QVERIFY(!half.contains(0x67c048));
        QVERIFY(half.contains(0x999999));

        // LIKE 's%' deletes every row whose id starts with "s", including this test's s0000 to
        // s1099, so later tests start without them.
        SetAppValue(ValueNames::kHistoryList, QVariant());
        QSqlDatabase db = DefaultConnection();
        QVERIFY(OpenCurrentUserDatabase(db));
        QSqlQuery clear(db);
        QVERIFY(clear.exec("DELETE FROM WatchCoverage WHERE id LIKE 's%'"));
        QVERIFY(clear.exec("DELETE FROM VideoList WHERE id LIKE 's%'"));
    }

    // Headings span the row beside the scroll bar without pushing the
    // contents wider than the viewport.
    void headingsTakeTheirOwnRow()
    {
        // Thirty records today and one 40 days back make two groups, with enough tiles that the
        // page scrolls vertically.
        SetAppValue(ValueNames::kHistoryList, listOf(pictureRecords(30) << record("old", daysBack(40))));
        HistoryPage page;
        showBuilt(page, 31);
        QScrollArea *area = scrollArea(page);
        QTRY_VERIFY(area->verticalScrollBar()->maximum() > 0);
        // The contents, headings included, must fit within the viewport's width.
        QTRY_VERIFY(contents(page)->width() <= area->viewport()->width());
        const auto headings = contents(page)->findChildren<RecordTitleWidget *>();
        QCOMPARE(headings.size(), 2);
        // Maps a widget's origin into contents coordinates, so tiles in different grids can be
        // compared.
        auto at = [&](QWidget *widget) { return widget->mapTo(contents(page), QPoint(0, 0)); };
        // Where each record's tile stands, scrolled into view in turn.
        const QStringList ids = recordIds(page);
        QCOMPARE(ids.size(), 31);
        QList<QRect> all;
        for (const QString &id : ids) {
            RecordItemWidget *tile = tileOf(page, id);
            QVERIFY2(tile, qPrintable(id));
            all << QRect(at(tile), tile->size());
        }
        QVERIFY(all.first().y() >= at(headings.first()).y() + headings.first()->height());
        // The first tile starts 30 pixels in, and the headings are the viewport width minus 60
        // wide: a margin of 30 on each side.
        QCOMPARE(all.first().x(), 30);
        for (RecordTitleWidget *heading : headings)
            QCOMPARE(heading->width(), area->viewport()->width() - 60);
        // Tiles wrap at the row's end, no wider than the heading above them.
        const int rowEnd = 30 + headings.first()->width();
        for (int i = 0; i < all.size(); ++i)
            QVERIFY2(all.at(i).x() + all.at(i).width() <= rowEnd, qPrintable(ids.at(i)));
        // The second tile shares the first tile's row, so tiles do stand side by side before
        // wrapping.
        QVERIFY(all.at(1).y() == all.first().y());
        // The last tile sits on a row of its own after the second heading.
        QTRY_VERIFY(all.last().y() >= at(headings.last()).y() + headings.last()->height());
        QCOMPARE(all.last().x(), 30);
        // The last tile sits lower than the one before it, so it is on a new row.
        QVERIFY(all.last().y() > all.at(all.size() - 2).y());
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
        // Checked while the build is running: some records are placed and some are still pending.
        QTRY_VERIFY(recordCount(page) >= 10);
        QVERIFY(page.PendingRecordCount() > 0);
        QTRY_VERIFY(!tiles(page).isEmpty());
        // QPointer becomes null when the tile is deleted, which lets the wait below see the
        // deletion.
        const QPointer<RecordItemWidget> shownBefore = tiles(page).first();
        const int builtBefore = recordCount(page);
        // Hiding drops the tiles, headings and pending records at once. The built tiles are
        // retired and deleted over later event-loop turns.
        page.hide();
        QCOMPARE(tiles(page).size(), 0);
        QVERIFY(contents(page)->findChildren<RecordTitleWidget *>().isEmpty());
        QCOMPARE(page.PendingRecordCount(), 0);
        // The tiles of the stopped build are freed over the next ticks.
        QCOMPARE(page.RetiredTileCount(), builtBefore);
        QVERIFY(shownBefore && !shownBefore->isVisible());
        QTRY_VERIFY(!shownBefore);
        QTRY_COMPARE(page.RetiredTileCount(), 0);
        // Waits a little to see that nothing is rebuilt while the page is hidden.
        QTest::qWait(100);
        QCOMPARE(tiles(page).size(), 0);

        page.show();
        QTRY_VERIFY(!tiles(page).isEmpty());
        // The new build starts again from the newest record, under the first heading.
        QCOMPARE(layoutOrder(page).mid(0, 2), QStringList({ "#今天", "h000" }));
        QTRY_COMPARE_WITH_TIMEOUT(recordCount(page), 600, 60000);
        // Each heading appears once, so the restarted build does not repeat any group.
        QCOMPARE(layoutOrder(page).count("#今天"), 1);
        QCOMPARE(layoutOrder(page).count("#更早以前"), 1);

        // Shown again at once, while the last visit's 600 tiles are still
        // being freed: the new build is whole and only its tiles remain.
        page.hide();
        // Hiding again retires all 600 tiles; showing at once must not mix them into the new
        // build.
        QVERIFY(page.RetiredTileCount() >= 600);
        page.show();
        QTRY_COMPARE_WITH_TIMEOUT(recordCount(page), 600, 60000);
        QTRY_COMPARE(page.RetiredTileCount(), 0);
        QCOMPARE(layoutOrder(page).mid(0, 2), QStringList({ "#今天", "h000" }));
        // Every tile left is one of the new build's grids'.
        for (RecordItemWidget *tile : contents(page)->findChildren<RecordItemWidget *>())
            QVERIFY(grids(page).contains(qobject_cast<HistoryTileGrid *>(tile->parentWidget())));
        // 600 records over 60 days fill the five day groups, one grid each.
        QCOMPARE(contents(page)->findChildren<HistoryTileGrid *>().size(), 5);
    }

    void picturesOnlyForVisibleTilesOneAtATime()
    {
        SetAppValue(ValueNames::kHistoryList, listOf(pictureRecords(40)));
        // The server log is cumulative, so this count is the baseline.
        const int atServerBefore = pictureRequestsAtServer();
        HistoryPage page;
        PictureWatch watch(page);
        showBuilt(page, 40);
        waitVisiblePictures(page);

        const QSet<QString> visible = visibleIds(page);
        QVERIFY(visible.size() < 40);
        // The requests match the visible set exactly, with no repeats: off-screen tiles get no
        // picture.
        QCOMPARE(QSet<QString>(watch.requested.begin(), watch.requested.end()), visible);
        QCOMPARE(watch.requested.size(), visible.size());
        QCOMPARE(watch.mostInFlight, 1);
        QCOMPARE(watch.kept.size(), visible.size());
        // The server saw the same number of picture GETs as the page reported.
        QTRY_COMPARE(pictureRequestsAtServer() - atServerBefore, visible.size());
        for (const QString &id : recordIds(page))
            QCOMPARE(QFile::exists(HistoryPictureCache::PicturePath(id)), visible.contains(id));

        // Scrolled to the end: the tiles now in view follow, still one at a time.
        scrollArea(page)->verticalScrollBar()->setValue(scrollArea(page)->verticalScrollBar()->maximum());
        QTRY_VERIFY(visibleIds(page).contains("r39"));
        waitVisiblePictures(page);
        QVERIFY(idsWithPictures(page).contains("r39"));
        QCOMPARE(watch.mostInFlight, 1);
        // No id was requested twice, including records that were visible in both scroll positions.
        QCOMPARE(QSet<QString>(watch.requested.begin(), watch.requested.end()).size(), watch.requested.size());
    }

    // A long history has tiles only for the records in view; scrolling gives
    // them to the records that come into view, each showing its own record.
    void scrolledTilesShowTheirOwnRecords()
    {
        QList<QVariantMap> records;
        for (int i = 0; i < 400; ++i) {
            records << record(QString("s%1").arg(i, 3, 10, QChar('0')), daysBack(i / 7, i % 7), QString(), "600",
                QString::number(i));
        }
        SetAppValue(ValueNames::kHistoryList, listOf(records));
        HistoryPage page;
        showBuilt(page, 400);
        QScrollBar *bar = scrollArea(page)->verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        int mostTiles = 0;
        for (int step = 0; step <= 40; ++step) {
            // Since 17 and 41 share no factor, (step * 17) % 41 visits each of 0 to 40 once in a
            // scattered order. Step 3, for example, gives 51 % 41 = 10, which is 10/40 of the
            // maximum. qint64 keeps maximum * 40 from overflowing.
            bar->setValue(int(qint64(bar->maximum()) * ((step * 17) % 41) / 40));
            QCoreApplication::processEvents();
            const QList<RecordItemWidget *> shown = tiles(page);
            QVERIFY(!shown.isEmpty());
            for (RecordItemWidget *tile : shown) {
                const QVariantMap info = tile->property("info").toMap();
                // Watched for `playtime` seconds of 600.
                const int percent = int(info.value("playtime").toDouble() / 600.0 * 100.0);
                QCOMPARE(child<QLabel>(tile, "labelTitle")->text(), "第" + info.value("id").toString() + "讲");
                QCOMPARE(child<QLabel>(tile, "labelProgress")->text(), QString("观看到%1%").arg(percent));
                QCOMPARE(child<QProgressBar>(tile, "progressBar")->value(), qMin(100, percent));
            }
            // Every record in view has its tile.
            QCOMPARE(QSet<QString>(visibleIds(page)), [&] {
                QSet<QString> ids;
                for (RecordItemWidget *tile : shown)
                    ids << idOf(tile);
                return ids;
            }());
            // Counts every tile widget under the contents, shown or not, to bound how many were
            // created.
            mostTiles = qMax(mostTiles, contents(page)->findChildren<RecordItemWidget *>().size());
        }
        // A few screens' worth of tiles, not one per record.
        QVERIFY2(mostTiles < 60, qPrintable(QString::number(mostTiles)));
    }

    // A picture that arrives after its tile has scrolled away goes into the
    // cache and onto no other record's tile; it shows when its record is back.
    void pictureForATileScrolledAwayGoesToNoOtherTile()
    {
        LoopbackHttpServer slow;
        QVERIFY(slow.Start());
        LoopbackHttpServer::Reply reply;
        reply.headers = { "Content-Type: image/jpeg" };
        reply.body = ReadTestFile(m_server.contentDir() + "/www/picture/" + m_pictureIds.first() + ".jpg").toStdString();
        // Replies after 1500 ms, long enough to scroll the tile out of view before the picture
        // arrives.
        reply.delayMs = 1500;
        slow.SetReply("/slow.jpg", reply);
        QList<QVariantMap> records { record("slow", daysBack(0, 0), QString::fromStdString(slow.Base()) + "slow.jpg") };
        // The 59 other records have no picture address, so "slow" is the only download, and
        // together they make the page long enough to scroll it away.
        for (int i = 1; i < 60; ++i)
            records << record(QString("n%1").arg(i, 2, 10, QChar('0')), daysBack(0, i)); // no picture address
        SetAppValue(ValueNames::kHistoryList, listOf(records));

        HistoryPage page;
        PictureWatch watch(page);
        showBuilt(page, 60);
        QTRY_COMPARE_WITH_TIMEOUT(watch.requested, QStringList({ "slow" }), 30000);
        QScrollBar *bar = scrollArea(page)->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(!visibleIds(page).contains("slow"));
        QTRY_COMPARE_WITH_TIMEOUT(watch.kept, QStringList({ "slow" }), 30000);
        QVERIFY(QFile::exists(HistoryPictureCache::PicturePath("slow")));
        // The picture is cached, but no tile shows it, since the tile it was meant for now holds
        // another record.
        QCOMPARE(idsWithPictures(page), QSet<QString>());

        bar->setValue(0);
        QTRY_COMPARE_WITH_TIMEOUT(idsWithPictures(page), QSet<QString>({ "slow" }), 30000);
        // The picture shown on return comes from the cache, with no second request.
        QCOMPARE(watch.requested, QStringList({ "slow" }));
    }

    void cachedPicturesAreNotFetchedAgainAfterARestart()
    {
        SetAppValue(ValueNames::kHistoryList, listOf(pictureRecords(12)));
        {
            // Scoped so the first page is destroyed before the second is built, as after a
            // restart.
            HistoryPage first;
            showBuilt(first, 12);
            waitVisiblePictures(first);
        }
        const int atServer = pictureRequestsAtServer();

        HistoryPage again;
        PictureWatch watch(again);
        showBuilt(again, 12);
        waitVisiblePictures(again);
        // Leaves time for a late scan, whose requests would show up in watch.
        QTest::qWait(700); // a scan after the last tile would show up here
        QVERIFY2(watch.requested.isEmpty(), qPrintable(watch.requested.join(',')));
        QCOMPARE(pictureRequestsAtServer(), atServer);
    }

    void brokenCachedPictureIsDeletedAndFetchedAgain()
    {
        SetAppValue(ValueNames::kHistoryList, listOf(pictureRecords(3)));
        const QString broken = HistoryPictureCache::PicturePath("r01");
        // An HTML body saved as r01's cached picture.
        QVERIFY(WriteTestFile(broken, QByteArray("<html>not a picture</html>")));

        HistoryPage page;
        PictureWatch watch(page);
        showBuilt(page, 3);
        // The unreadable cached file is deleted, and that same scan fetches only the other
        // records.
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
        // The local-file and empty addresses are never requested, so the page emits no
        // pictureRequested for them.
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
            // Arms the demo server's fault for this action, so its address fails as the rule says.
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
        // Only the good picture's file is in the cache, hidden files included, so a failed
        // download leaves no partial file behind.
        QCOMPARE(QDir(m_environment.root() + "/cache").entryList(QDir::Files | QDir::Hidden),
            QStringList({ QFileInfo(HistoryPictureCache::PicturePath("good")).fileName() }));
    }

    // Whatever the number of records and the size of the window, the tiles
    // in view get their pictures: also a history of one record, and one
    // record per day group, where the build ends before the layout has
    // placed the last tile.
    void picturesForAnyHistoryAndWindow_data()
    {
        QTest::addColumn<QList<int>>("days"); // days back, one record each
        QTest::addColumn<QSize>("window");
        QTest::newRow("one record") << QList<int> { 0 } << QSize(960, 560);
        QTest::newRow("one record, a small window") << QList<int> { 0 } << QSize(320, 300);
        QTest::newRow("one record, a large window") << QList<int> { 0 } << QSize(1500, 950);
        QTest::newRow("one earlier record") << QList<int> { 40 } << QSize(960, 560);
        QTest::newRow("two records") << QList<int> { 0, 0 } << QSize(960, 560);
        // Days 0, 1, 5, 20 and 40 put one record in each of the five day groups.
        QTest::newRow("one per day group") << QList<int> { 0, 1, 5, 20, 40 } << QSize(960, 560);
        QTest::newRow("one per day group, a large window") << QList<int> { 0, 1, 5, 20, 40 } << QSize(1500, 950);
    }

    void picturesForAnyHistoryAndWindow()
    {
        QFETCH(QList<int>, days);
        QFETCH(QSize, window);
        QList<QVariantMap> records;
        for (int i = 0; i < days.size(); ++i)
            records << record(QString("g%1").arg(i), daysBack(days.at(i), i), pictureUrl(i));
        SetAppValue(ValueNames::kHistoryList, listOf(records));

        HistoryPage page;
        PictureWatch watch(page);
        page.resize(window);
        page.show();
        // The page is not shown through showBuilt here, so the window size of each row applies.
        QTRY_COMPARE_WITH_TIMEOUT(page.PendingRecordCount(), 0, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(recordCount(page), records.size(), 30000);
        waitVisiblePictures(page);
        QCOMPARE(watch.mostInFlight, 1);
        QCOMPARE(QSet<QString>(watch.kept.begin(), watch.kept.end()), visibleIds(page));
    }

    // Pictures are read up to a limit: a body past it, however it is sent,
    // is cut off and leaves no file, and so does one that is no picture or
    // one too large to draw; the next tile's picture follows.
    void picturesAreBounded_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("picture padded past the limit") << "padded";
        QTest::newRow("a long body without a length") << "unmeasured";
        QTest::newRow("a long body of a declared length") << "declared";
        QTest::newRow("a web page") << "page";
        QTest::newRow("a picture too large to draw") << "huge";
    }

    void picturesAreBounded()
    {
        QFETCH(QString, kind);
        const QByteArray picture = ReadTestFile(m_server.contentDir() + "/www/picture/" + m_pictureIds.first() + ".jpg");
        QVERIFY(!QImage::fromData(picture).isNull());
        // 64 MiB, the length of the long streamed bodies.
        constexpr std::size_t kLong = 64u << 20;
        LoopbackHttpServer foreign;
        QVERIFY(foreign.Start());
        LoopbackHttpServer::Reply reply;
        reply.headers = { "Content-Type: image/jpeg" };
        reply.body = picture.toStdString();
        if (kind == "padded") {
            // A valid picture followed by 5 MiB of zero bytes.
            reply.body += std::string(5u << 20, '\0');
        } else if (kind == "unmeasured") {
            // The body is streamed without a Content-Length header.
            reply.contentLength = false;
            reply.streamBytes = kLong;
        } else if (kind == "declared") {
            reply.contentLength = false;
            // The declared length is the picture size plus 64 MiB.
            reply.headers.push_back("Content-Length: " + std::to_string(picture.size() + kLong));
            reply.streamBytes = kLong;
        } else if (kind == "page") {
            reply.headers = { "Content-Type: text/html" };
            reply.body = "<html><body>" + std::string(2000, 'x') + "</body></html>";
        } else if (kind == "huge") {
            // A PNG header for 40,000 x 40,000 pixels and nothing behind it.
            QByteArray header;
            QDataStream out(&header, QIODevice::WriteOnly);
            // The chunk data: a width and height of 40,000 each, then five one-byte fields, 13
            // bytes in all; that is 1.6 billion pixels.
            out << quint32(40000) << quint32(40000) << quint8(8) << quint8(2) << quint8(0) << quint8(0) << quint8(0);
            const QByteArray chunk = QByteArray("IHDR") + header;
            // The fixed leading bytes come before the chunk type and data, and the CRC over type
            // and data follows them.
            QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d") + chunk;
            QDataStream crc(&png, QIODevice::Append);
            crc << quint32(crc32(chunk));
            reply.headers = { "Content-Type: image/png" };
            reply.body = png.toStdString();
        }
        foreign.SetReply("/picture.jpg", reply);
        SetAppValue(ValueNames::kHistoryList,
            listOf({ record("big", daysBack(0, 0), QString::fromStdString(foreign.Base()) + "picture.jpg"),
                record("good", daysBack(0, 1), pictureUrl(1)) }));

        HistoryPage page;
        PictureWatch watch(page);
        showBuilt(page, 2);
        QTRY_COMPARE_WITH_TIMEOUT(watch.kept, QStringList({ "good" }), 30000);
        QCOMPARE(watch.requested, QStringList({ "big", "good" }));
        QCOMPARE(watch.failed, QStringList({ "big" }));
        QVERIFY(!QFile::exists(HistoryPictureCache::PicturePath("big")));
        QCOMPARE(idsWithPictures(page), QSet<QString>({ "good" }));
        QCOMPARE(QDir(m_environment.root() + "/cache").entryList(QDir::Files | QDir::Hidden),
            QStringList({ QFileInfo(HistoryPictureCache::PicturePath("good")).fileName() }));
    }

    void silentServerTimesOutAndTheNextTileIsFetched()
    {
        // The server stays silent for 12 s, longer than the page's picture timeout.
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
        // Waits at most 11 s, less than the server's 12 s delay, so the failure must come from the
        // page's own timeout.
        QTRY_COMPARE_WITH_TIMEOUT(watch.failed, QStringList({ "silent" }), 11000);
        // It waited out the limit: far less would mean it gave up early.
        QVERIFY2(watch.tookMs.value("silent") >= HistoryPage::kPictureTimeoutMs - 100,
            qPrintable(QString::number(watch.tookMs.value("silent"))));
        QTRY_COMPARE(watch.kept, QStringList({ "next" }));
        QCOMPARE(watch.requested, QStringList({ "silent", "next" }));
        // The scan during the wait did not start a second download alongside the silent one.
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
        // Enter event at (20, 20) sent straight to the picture button.
        QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
        QApplication::sendEvent(button, &enter);
        QVERIFY(first->IsPlaySignShown());
        // The play sign is drawn as the button's 48 x 48 icon.
        QCOMPARE(button->iconSize(), QSize(48, 48));
        QVERIFY(!button->icon().pixmap(button->iconSize()).isNull());
        QVERIFY(!tiles(page).at(1)->IsPlaySignShown());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, &leave);
        QVERIFY(!first->IsPlaySignShown());
    }

    void tileClickShowsThePlayerAndPlaysTheVideo()
    {
        // Record the calls a tile click makes, in order, in calls().
        RecordingPage main("main");
        RecordingPage player("player");
        SetMainWidget(&main);
        RegisterPage("player", &player);
        SetAppValue(ValueNames::kHistoryList, listOf({ record("v1", daysBack(0, 0)), record("v2", daysBack(1)) }));

        HistoryPage page;
        showBuilt(page, 2);
        // The second tile shows v2, the older record.
        QTest::mouseClick(child<QPushButton>(tiles(page).at(1), "buttonView"), Qt::LeftButton);
        QTRY_COMPARE(calls(), QStringList({ "main.SwitchPage(player)", "player.PlayVideo(v2)" }));

        // Without a player page a click does nothing.
        RegisterPage("player", nullptr);
        calls().clear();
        QTest::mouseClick(child<QPushButton>(tiles(page).at(0), "buttonView"), Qt::LeftButton);
        QTest::qWait(50);
        QCOMPARE(calls(), QStringList());
        // Clears the main widget, since main is destroyed when this test returns.
        SetMainWidget(nullptr);
    }
};

QTEST_MAIN(TestHistoryPage)
#include "tst_historypage.moc"
