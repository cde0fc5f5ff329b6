#include "history/HistoryGridReaper.h"
#include "history/HistoryTileGrid.h"
#include "history/RecordItemWidget.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest>

using Points = QList<QPoint>;
using Indexes = QList<int>;

class TestHistoryTileGrid : public QObject
{
    Q_OBJECT

private:
    static const QSize kCell;

    static QVariantMap recordOf(int index)
    {
        const QString id = QString("v%1").arg(index);
        return QVariantMap { { "id", id }, { "title", "第" + id + "讲" }, { "picurl", QString() },
            { "watchtime", "2026-12-09 20:00:00" }, { "videotime", "600" }, { "playtime", "300" } };
    }

    static void fill(HistoryTileGrid &grid, int count)
    {
        for (int i = 0; i < count; ++i)
            grid.AddRecord(recordOf(grid.TileCount()));
    }

    static QRect everything() { return QRect(0, 0, 100000, 100000); }

    // Every cell in view: where its tile is.
    static Points positions(HistoryTileGrid &grid)
    {
        grid.ShowArea(everything());
        Points list;
        for (int i = 0; i < grid.TileCount(); ++i)
            list << grid.TileAt(i)->pos();
        return list;
    }

    static QString idOf(QWidget *tile) { return tile->property("info").toMap().value("id").toString(); }

private slots:
    void placesCellsInRows_data()
    {
        QTest::addColumn<int>("rowWidth");
        QTest::addColumn<int>("count");
        QTest::addColumn<Points>("expected");
        QTest::addColumn<QSize>("hint");

        QTest::newRow("three to a row")
            << 700 << 5 << Points { { 0, 0 }, { 230, 0 }, { 460, 0 }, { 0, 230 }, { 230, 230 } }
            << QSize(700, 460);
        QTest::newRow("exact fit stays on the row")
            << 690 << 4 << Points { { 0, 0 }, { 230, 0 }, { 460, 0 }, { 0, 230 } } << QSize(690, 460);
        QTest::newRow("one pixel short wraps")
            << 689 << 3 << Points { { 0, 0 }, { 230, 0 }, { 0, 230 } } << QSize(689, 460);
        QTest::newRow("narrower than a tile: one per row, overflowing")
            << 100 << 2 << Points { { 0, 0 }, { 0, 230 } } << QSize(230, 460);
        QTest::newRow("empty takes no height") << 700 << 0 << Points {} << QSize(700, 0);
    }

    void placesCellsInRows()
    {
        QFETCH(int, rowWidth);
        QFETCH(int, count);
        QFETCH(Points, expected);
        QFETCH(QSize, hint);
        HistoryTileGrid grid(nullptr, rowWidth, kCell);
        fill(grid, count);
        QCOMPARE(positions(grid), expected);
        QCOMPARE(grid.sizeHint(), hint);
        for (int i = 0; i < grid.TileCount(); ++i) {
            QCOMPARE(grid.TileAt(i)->parentWidget(), &grid);
            QCOMPARE(grid.TileAt(i)->size(), kCell);
            QCOMPARE(idOf(grid.TileAt(i)), QString("v%1").arg(i));
            QCOMPARE(grid.CellRect(i), QRect(expected.at(i), kCell));
        }
    }

    // A new width moves the cells into the rows it allows; the same number
    // per row moves nothing.
    void followsTheRowWidth()
    {
        HistoryTileGrid grid(nullptr, 700, kCell);
        fill(grid, 5);
        grid.SetRowWidth(470);
        QCOMPARE(positions(grid), Points({ { 0, 0 }, { 230, 0 }, { 0, 230 }, { 230, 230 }, { 0, 460 } }));
        QCOMPARE(grid.sizeHint(), QSize(470, 690));
        QCOMPARE(grid.minimumWidth(), 470);
        grid.SetRowWidth(689);
        QCOMPARE(positions(grid), Points({ { 0, 0 }, { 230, 0 }, { 0, 230 }, { 230, 230 }, { 0, 460 } }));
        grid.SetRowWidth(920);
        QCOMPARE(positions(grid), Points({ { 0, 0 }, { 230, 0 }, { 460, 0 }, { 690, 0 }, { 0, 230 } }));
        QCOMPARE(grid.sizeHint(), QSize(920, 460));
    }

    void findsTheCellsInAnArea_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::addColumn<Indexes>("expected");
        // Seven cells three to a row (700 wide): rows 0-2, 3-5, 6.
        QTest::newRow("everything") << QRect(0, 0, 700, 690) << Indexes { 0, 1, 2, 3, 4, 5, 6 };
        QTest::newRow("the middle row") << QRect(0, 230, 700, 230) << Indexes { 3, 4, 5 };
        QTest::newRow("one pixel into the next row")
            << QRect(0, 150, 700, 81) << Indexes { 0, 1, 2, 3, 4, 5 };
        QTest::newRow("a tile's edge is not in view") << QRect(0, 460, 700, 50) << Indexes { 6 };
        QTest::newRow("middle column") << QRect(240, 0, 100, 600) << Indexes { 1, 4 };
        QTest::newRow("right of the last column") << QRect(691, 0, 9, 600) << Indexes {};
        QTest::newRow("below the last row") << QRect(0, 690, 700, 300) << Indexes {};
        QTest::newRow("above the grid") << QRect(0, -300, 700, 301) << Indexes { 0, 1, 2 };
        QTest::newRow("empty area") << QRect() << Indexes {};
    }

    // Only the cells of the area have tiles, and the tiles found there are
    // theirs.
    void findsTheCellsInAnArea()
    {
        QFETCH(QRect, area);
        QFETCH(Indexes, expected);
        HistoryTileGrid grid(nullptr, 700, kCell);
        fill(grid, 7);
        QCOMPARE(grid.CellsIn(area), expected);
        grid.ShowArea(area);
        Indexes shown;
        for (int i = 0; i < grid.TileCount(); ++i) {
            if (grid.TileAt(i))
                shown << i;
        }
        QCOMPARE(shown, expected);
        Indexes found;
        for (RecordItemWidget *tile : grid.TilesIn(area))
            found << idOf(tile).mid(1).toInt();
        QCOMPARE(found, expected);
    }

    // Scrolling through thousands of cells reuses the same few tiles, each
    // showing the record of the cell it stands in.
    void tilesAreReusedAsTheAreaMoves()
    {
        QWidget page;
        auto *grid = new HistoryTileGrid(&page, 700, kCell);
        fill(*grid, 3000);
        page.show();
        int mostWidgets = 0;
        for (int top = 0; top < 1000 * 230; top += 170) {
            grid->ShowArea(QRect(0, top, 700, 560));
            mostWidgets = qMax(mostWidgets, grid->TileWidgetCount());
            for (int index : grid->CellsIn(QRect(0, top, 700, 560))) {
                RecordItemWidget *tile = grid->TileAt(index);
                QVERIFY(tile && tile->isVisibleTo(&page));
                QCOMPARE(idOf(tile), QString("v%1").arg(index));
                QCOMPARE(tile->pos(), grid->CellRect(index).topLeft());
            }
        }
        // Four rows at most touch a 560-pixel view: twelve tiles.
        QCOMPARE(mostWidgets, 12);
        QCOMPARE(page.findChildren<RecordItemWidget *>().size(), 12);
        // A tile given to another cell shows that cell's record in full.
        grid->ShowArea(QRect(0, 0, 700, 230));
        RecordItemWidget *first = grid->TileAt(0);
        QCOMPARE(first->findChild<QLabel *>("labelTitle")->text(), QString("第v0讲"));
        QCOMPARE(first->findChild<QLabel *>("labelProgress")->text(), QString("观看到50%"));
        grid->ShowArea(QRect());
        QVERIFY(grid->ShownTiles().isEmpty());
        QCOMPARE(grid->TileWidgetCount(), 12);
    }

    // The shares really watched come after the records: the tiles in view
    // show them when they arrive, tiles given to other cells show their new
    // record's share or none, and a record's own share wins.
    void sharesArriveAfterTheTiles()
    {
        QWidget page;
        auto *grid = new HistoryTileGrid(&page, 700, kCell);
        fill(*grid, 30);
        QVariantMap own = recordOf(30);
        own.insert("covered", "40");
        grid->AddRecord(own);
        page.show();
        const auto shownShare = [&](int index) -> QString {
            RecordItemWidget *tile = grid->TileAt(index);
            if (!tile)
                return "no tile";
            auto *label = tile->findChild<QLabel *>("labelCoverage");
            return label && label->isVisibleTo(tile) ? label->text() : QString("-");
        };

        grid->ShowArea(QRect(0, 0, 700, 460));
        for (int index = 0; index < 6; ++index)
            QCOMPARE(shownShare(index), QString("-"));

        grid->SetCoverage({ { "v0", 95 }, { "v1", 89 }, { "v4", 0 }, { "v19", 50 }, { "v22", 90 }, { "v30", 10 } });
        const QStringList firstRows { "已看完", "看过89%", "-", "-", "看过0%", "-" };
        for (int index = 0; index < 6; ++index)
            QCOMPARE(shownShare(index), firstRows.at(index));
        // The progress text stays the position's.
        QCOMPARE(grid->TileAt(0)->findChild<QLabel *>("labelProgress")->text(), QString("观看到50%"));

        // Rows 6 to 10 (the last one short): the same tiles, other records.
        grid->ShowArea(QRect(0, 6 * 230, 700, 5 * 230));
        QCOMPARE(grid->TileWidgetCount(), 13);
        const QMap<int, QString> later { { 18, "-" }, { 19, "看过50%" }, { 20, "-" }, { 22, "已看完" },
            { 29, "-" }, { 30, "看过40%" } };
        for (auto expected = later.constBegin(); expected != later.constEnd(); ++expected)
            QCOMPARE(shownShare(expected.key()), expected.value());

        // Shares of another visit replace these, none at all hide them.
        grid->SetCoverage({ { "v19", 91 } });
        QCOMPARE(shownShare(19), QString("已看完"));
        QCOMPARE(shownShare(22), QString("-"));
        grid->SetCoverage({});
        QCOMPARE(shownShare(19), QString("-"));
        QCOMPARE(shownShare(30), QString("看过40%"));
    }

    // Retired grids are hidden at once and freed over the following ticks,
    // tile by tile and then the grid; one deleted meanwhile is skipped.
    void reaperFreesRetiredGrids()
    {
        QWidget page;
        QPointer<HistoryTileGrid> first = new HistoryTileGrid(&page, 700, kCell);
        QPointer<HistoryTileGrid> second = new HistoryTileGrid(&page, 700, kCell);
        QPointer<HistoryTileGrid> third = new HistoryTileGrid(&page, 700, kCell);
        QPointer<HistoryTileGrid> empty = new HistoryTileGrid(&page, 700, kCell);
        fill(*first, 3000);
        fill(*second, 3);
        fill(*third, 2);
        first->ShowArea(QRect(0, 0, 700, 600));
        second->ShowArea(everything());
        const QPointer<QWidget> lastTile = first->TileAt(8);
        page.show();

        HistoryGridReaper reaper;
        reaper.Retire(first);
        reaper.Retire(second);
        reaper.Retire(third);
        reaper.Retire(first); // twice is once
        reaper.Retire(empty);
        QVERIFY(!empty);
        QCOMPARE(reaper.RetiredTileCount(), 3005);
        QVERIFY(first->isHidden() && second->isHidden());
        delete third;
        QCOMPARE(reaper.RetiredTileCount(), 3003);
        QTRY_VERIFY(!lastTile);
        QTRY_COMPARE(reaper.RetiredTileCount(), 0);
        QTRY_VERIFY(!first && !second);
        QVERIFY(page.findChildren<QWidget *>().isEmpty());
    }

    // In a layout the grid grows by whole rows as records arrive.
    void growsInItsLayout()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *grid = new HistoryTileGrid(&window, 470, kCell);
        layout->addWidget(grid);
        layout->addStretch();
        window.resize(600, 900);
        window.show();
        fill(*grid, 1);
        QTRY_COMPARE(grid->height(), 230);
        fill(*grid, 2);
        QTRY_COMPARE(grid->height(), 460);
        grid->ShowArea(grid->rect());
        QVERIFY(grid->TileAt(2)->isVisible());
        QCOMPARE(grid->TileAt(2)->pos(), QPoint(0, 230));
    }
};

// The tiles' own size: the form fixes it.
const QSize TestHistoryTileGrid::kCell = RecordItemWidget::kSize;

QTEST_MAIN(TestHistoryTileGrid)
#include "tst_historytilegrid.moc"
