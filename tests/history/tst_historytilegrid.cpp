#include "history/HistoryGridReaper.h"
#include "history/HistoryTileGrid.h"

#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

using Points = QList<QPoint>;
using Indexes = QList<int>;

class TestHistoryTileGrid : public QObject
{
    Q_OBJECT

private:
    static QWidget *tileOf(int width = 230, int height = 200)
    {
        auto *tile = new QWidget;
        tile->setFixedSize(width, height);
        return tile;
    }

    static void fill(HistoryTileGrid &grid, int count)
    {
        for (int i = 0; i < count; ++i)
            grid.AddTile(tileOf());
    }

    static Points positions(const HistoryTileGrid &grid)
    {
        Points list;
        for (int i = 0; i < grid.TileCount(); ++i)
            list << grid.TileAt(i)->pos();
        return list;
    }

    static Indexes indexesIn(const HistoryTileGrid &grid, const QRect &area)
    {
        Indexes list;
        for (QWidget *tile : grid.TilesIn(area)) {
            for (int i = 0; i < grid.TileCount(); ++i) {
                if (grid.TileAt(i) == tile)
                    list << i;
            }
        }
        return list;
    }

private slots:
    void placesTilesInRows_data()
    {
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<int>("count");
        QTest::addColumn<Points>("expected");
        QTest::addColumn<QSize>("hint");

        QTest::newRow("three to a row")
            << 700 << 5 << Points { { 0, 0 }, { 230, 0 }, { 460, 0 }, { 0, 200 }, { 230, 200 } }
            << QSize(700, 400);
        QTest::newRow("exact fit stays on the row")
            << 690 << 4 << Points { { 0, 0 }, { 230, 0 }, { 460, 0 }, { 0, 200 } } << QSize(690, 400);
        QTest::newRow("one pixel short wraps")
            << 689 << 3 << Points { { 0, 0 }, { 230, 0 }, { 0, 200 } } << QSize(689, 400);
        QTest::newRow("narrower than a tile: one per row, overflowing")
            << 100 << 2 << Points { { 0, 0 }, { 0, 200 } } << QSize(230, 400);
        QTest::newRow("empty takes no height") << 700 << 0 << Points {} << QSize(700, 0);
    }

    void placesTilesInRows()
    {
        QFETCH(int, rowWidth);
        QFETCH(int, count);
        QFETCH(Points, expected);
        QFETCH(QSize, hint);
        HistoryTileGrid grid(nullptr, rowWidth);
        fill(grid, count);
        QCOMPARE(positions(grid), expected);
        QCOMPARE(grid.sizeHint(), hint);
        for (int i = 0; i < grid.TileCount(); ++i) {
            QCOMPARE(grid.TileAt(i)->parentWidget(), &grid);
            QCOMPARE(grid.TileAt(i)->size(), QSize(230, 200));
        }
    }

    // A new width moves the tiles into the rows it allows; the same number
    // per row moves nothing.
    void followsTheRowWidth()
    {
        HistoryTileGrid grid(nullptr, 700);
        fill(grid, 5);
        grid.SetRowWidth(470);
        QCOMPARE(positions(grid), Points({ { 0, 0 }, { 230, 0 }, { 0, 200 }, { 230, 200 }, { 0, 400 } }));
        QCOMPARE(grid.sizeHint(), QSize(470, 600));
        QCOMPARE(grid.minimumWidth(), 470);
        grid.SetRowWidth(689);
        QCOMPARE(positions(grid), Points({ { 0, 0 }, { 230, 0 }, { 0, 200 }, { 230, 200 }, { 0, 400 } }));
        grid.SetRowWidth(920);
        QCOMPARE(positions(grid), Points({ { 0, 0 }, { 230, 0 }, { 460, 0 }, { 690, 0 }, { 0, 200 } }));
        QCOMPARE(grid.sizeHint(), QSize(920, 400));
    }

    void findsTheTilesInAnArea_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<Indexes>("expected");
        // Seven tiles three to a row (700 wide): rows 0-2, 3-5, 6.
        QTest::newRow("everything") << QRect(0, 0, 700, 600) << Indexes { 0, 1, 2, 3, 4, 5, 6 };
        QTest::newRow("the middle row") << QRect(0, 200, 700, 200) << Indexes { 3, 4, 5 };
        QTest::newRow("one pixel into the next row")
            << QRect(0, 150, 700, 51) << Indexes { 0, 1, 2, 3, 4, 5 };
        QTest::newRow("a tile's edge is not in view") << QRect(0, 400, 700, 50) << Indexes { 6 };
        QTest::newRow("middle column") << QRect(240, 0, 100, 600) << Indexes { 1, 4 };
        QTest::newRow("right of the last column") << QRect(691, 0, 9, 600) << Indexes {};
        QTest::newRow("below the last row") << QRect(0, 600, 700, 300) << Indexes {};
        QTest::newRow("above the grid") << QRect(0, -300, 700, 301) << Indexes { 0, 1, 2 };
        QTest::newRow("empty area") << QRect() << Indexes {};
    }

    void findsTheTilesInAnArea()
    {
        QFETCH(QRect, area);
        QFETCH(Indexes, expected);
        HistoryTileGrid grid(nullptr, 700);
        fill(grid, 7);
        QCOMPARE(indexesIn(grid, area), expected);
    }

    // A tile that goes away leaves no hole, and the grid shrinks when its
    // last row empties.
    void closesTheGapOfARemovedTile()
    {
        HistoryTileGrid grid(nullptr, 470);
        fill(grid, 5);
        QWidget *third = grid.TileAt(2);
        QWidget *fourth = grid.TileAt(3);
        delete grid.TileAt(1);
        QCOMPARE(grid.TileCount(), 4);
        QCOMPARE(grid.TileAt(1), third);
        QCOMPARE(positions(grid), Points({ { 0, 0 }, { 230, 0 }, { 0, 200 }, { 230, 200 } }));
        QCOMPARE(grid.sizeHint(), QSize(470, 400));
        fourth->setParent(nullptr);
        QCOMPARE(grid.TileCount(), 3);
        delete fourth;
    }

    // Retired grids are hidden at once and freed over the following ticks,
    // tile by tile and then the grid; one deleted meanwhile is skipped.
    void reaperFreesRetiredGrids()
    {
        QWidget page;
        QPointer<HistoryTileGrid> first = new HistoryTileGrid(&page, 700);
        QPointer<HistoryTileGrid> second = new HistoryTileGrid(&page, 700);
        QPointer<HistoryTileGrid> third = new HistoryTileGrid(&page, 700);
        QPointer<HistoryTileGrid> empty = new HistoryTileGrid(&page, 700);
        fill(*first, 300);
        fill(*second, 3);
        fill(*third, 2);
        const QPointer<QWidget> lastTile = first->TileAt(299);
        page.show();

        HistoryGridReaper reaper;
        reaper.Retire(first);
        reaper.Retire(second);
        reaper.Retire(third);
        reaper.Retire(first); // twice is once
        reaper.Retire(empty);
        QVERIFY(!empty);
        QCOMPARE(reaper.RetiredTileCount(), 305);
        QVERIFY(first->isHidden() && second->isHidden());
        delete third;
        QCOMPARE(reaper.RetiredTileCount(), 303);
        QTRY_VERIFY(!lastTile);
        QTRY_COMPARE(reaper.RetiredTileCount(), 0);
        QVERIFY(!first && !second);
        QVERIFY(page.findChildren<QWidget *>().isEmpty());
    }

    // In a layout the grid grows by whole rows as tiles arrive.
    void growsInItsLayout()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *grid = new HistoryTileGrid(&window, 470);
        layout->addWidget(grid);
        layout->addStretch();
        window.resize(600, 900);
        window.show();
        grid->AddTile(tileOf());
        QTRY_COMPARE(grid->height(), 200);
        grid->AddTile(tileOf());
        grid->AddTile(tileOf());
        QTRY_COMPARE(grid->height(), 400);
        QVERIFY(grid->TileAt(2)->isVisible());
        QCOMPARE(grid->TileAt(2)->pos(), QPoint(0, 200));
    }
};

QTEST_MAIN(TestHistoryTileGrid)
#include "tst_historytilegrid.moc"
