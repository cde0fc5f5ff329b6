/*
 * Tests the download page from end to end: class pages with headers and paging, the filter and
 * sort buttons, the order and condition fragments they feed, the speed and title texts, and the
 * download list, which is built a few rows at a time and read on a worker when it is long. Each
 * test gets a new user store, filled by LessonFixture, and a new DownloadAllPage sized 1000×700.
 * Tests of the list tab switch to a second user whose store holds only the videos they put. The
 * page is driven through its slots, queue signals and clicks on cell and batch buttons. Helpers
 * read the model back as text and check the page's RowOfVideo and RowRecords maps against what the
 * cells show.
 */
#include "LessonFixture.h"
#include "RecordingPages.h"
#include "TableCells.h"

#include "core/AppValues.h"
#include "shell/MainWidgetPointer.h"
#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "downloadview/DownloadAllPage.h"
#include "download/VideoRowBatch.h"
#include "downloadview/DownloadClassPage.h"
#include "downloadview/DownloadFilterWidget.h"
#include "downloadview/DownloadListBuilder.h"
#include "downloadview/DownloadProgressItem.h"
#include "downloadview/DownloadRows.h"
#include "downloadview/DownloadTableModel.h"
#include "downloadview/DownloadTableText.h"
#include "downloadview/DownloadTableView.h"
#include "downloadview/LessonsTableNumberItem.h"
#include "downloadview/LessonsTableOperationItem.h"
#include "downloadview/PagingWidget.h"
#include "store/CoverageRanges.h"
#include "store/VideoRecords.h"
#include "store/WatchCoverageTable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QtTest>

using namespace DownloadTableText;
using namespace TableCells;

namespace {
// Tab names passed to SwitchActive: the whole class, the downloaded videos (where Condition adds "
// and status = 6 "), and the download list with its batch buttons and no filter bar.
const QString kAll = QStringLiteral("buttonDownloadAll");
const QString kFinish = QStringLiteral("buttonDownloadFinish");
const QString kList = QStringLiteral("buttonDownloadList");

// The rows of a class page as text: "H<class>" for a class header row, the
// video id for a video row, followed by "*" when it shows the last-item icon.
QStringList classPageRows(DownloadAllPage &page)
{
    // RowOfVideo maps a video id to its row; inverting it lets a row number give its video. A row
    // that holds no video gives an empty string from value().
    QMap<int, QString> videoOfRow;
    for (auto it = page.RowOfVideo().constBegin(); it != page.RowOfVideo().constEnd(); ++it)
        videoOfRow.insert(it.value(), it.key());
    QStringList rows;
    // Starts at row 0, because on a class page row 0 is the first class header. There is no spacer
    // row there as in the download list.
    for (int row = 0; row < RowCount(&page); ++row) {
        const QModelIndex number = Cell(&page, row, 0);
        // A number cell with no icon path is reported as "?", so an unbuilt or undrawn row shows
        // up in the comparison instead of being skipped. Otherwise the class look gives "H" plus
        // the classid from the title cell's record, and a video gives its id plus "*" when IsLast
        // is set.
        if (LessonsTableNumberItem::IconPath(number).isEmpty())
            rows << QStringLiteral("?");
        else if (LessonsTableNumberItem::IsClassLook(number))
            rows << QStringLiteral("H")
                        + Cell(&page, row, 1).data(DownloadTableModel::RecordRole).toMap().value("classid").toString();
        else
            rows << videoOfRow.value(row) + (LessonsTableNumberItem::IsLast(number) ? QStringLiteral("*") : QString());
    }
    return rows;
}

// Skips row 0, the spacer of the download list. Titles are read as shown, so they carry any state
// suffix that TitleWithState adds.
QStringList listTitles(DownloadAllPage &page)
{
    QStringList titles;
    for (int row = 1; row < RowCount(&page); ++row)
        titles << Text(&page, row, 1);
    return titles;
}

QStringList checkedSortButtons(DownloadAllPage &page)
{
    QStringList names;
    // The fixed order of this list is the order of the returned names, so the expected lists in
    // sortButtons_data must follow it.
    for (const char *name : {"buttonSortNormal", "buttonSortAsc", "buttonSortDesc", "buttonSortDownloadTime",
                             "buttonSortAscWatchedTime", "buttonSortUpdateTime"}) {
        // mid(10) drops the ten characters of "buttonSort", so "buttonSortAsc" is reported as
        // "Asc".
        if (child<QPushButton>(&page, QLatin1String(name))->isChecked())
            names << QLatin1String(name).mid(10);
    }
    return names;
}

// Every built row of the download list shows its record, and the two maps
// agree; each row's check box belongs to its row.
void verifyListMatchesRecords(DownloadAllPage &page)
{
    // One more table row than records, because row 0 of the download list is the spacer. A row
    // added without a record, or a record left behind by a removal, fails here.
    QCOMPARE(RowCount(&page), page.RowRecords().size() + 1);
    QCOMPARE(page.RowOfVideo().size(), page.RowRecords().size());
    // For each indexed video, the record at its row must carry its id. The title cell must equal
    // TitleWithState of that record, which catches an update that changed the record but not the
    // built cell. The row must own a check box, and the record in column 0's RecordRole must name
    // the same video.
    for (auto it = page.RowOfVideo().constBegin(); it != page.RowOfVideo().constEnd(); ++it) {
        const QVariantMap record = page.RowRecords().value(it.value());
        QCOMPARE(record.value(QStringLiteral("id")).toString(), it.key());
        QCOMPARE(Text(&page, it.value(), 1), TitleWithState(record));
        QVERIFY(HasCheckBox(&page, it.value()));
        QCOMPARE(Cell(&page, it.value(), 0).data(DownloadTableModel::RecordRole).toMap().value("id").toString(),
                 it.key());
    }
}

// Scrolls the page until the video's row is in sight.
void bringIntoSight(DownloadAllPage &page, const QString &videoId)
{
    // The table lies at full height inside a scroll area, so scrolling means moving the scroll
    // area, not the table's own scroll bars.
    DownloadTableView *table = Table(&page);
    // An id that is not indexed gives row 0, so callers pass videos known to be listed.
    const int row = page.RowOfVideo().value(videoId);
    auto *scroll = child<QScrollArea>(&page, QStringLiteral("scrollArea"));
    // Aims at the middle of the row. xmargin 0 and ymargin 100 keep some rows around it in sight
    // as well.
    scroll->ensureVisible(table->width() / 2, table->rowViewportPosition(row) + table->rowHeight(row) / 2, 0, 100);
    // The scroll viewport's rectangle in table viewport coordinates; a cell whose visual rectangle
    // meets it can be seen.
    const QRect inSight(table->viewport()->mapFrom(scroll->viewport(), QPoint(0, 0)), scroll->viewport()->size());
    // Waits for the progress column cell to reach sight, since scrolling and the layout that
    // follows may settle only in later events.
    QTRY_VERIFY(inSight.intersects(table->visualRect(Cell(&page, row, 3))));
}

// Puts a class 41 video from the fixture into the current user's store. The title is set to the
// id, so list titles read as ids. Status, pause and waiting decide whether the video is listed and
// where it goes.
void putListVideo(const QString &id, int status, bool pause, bool waiting)
{
    QVariantMap video = LessonFixture::Video(QStringLiteral("41"), 1, status, 0);
    video.insert(QStringLiteral("title"), id);
    video.insert(QStringLiteral("pause"), pause);
    video.insert(QStringLiteral("waiting"), waiting);
    LessonFixture::PutVideo(id, video);
}

// The cell helpers find the row from the video id each time they are built, so the result is only
// good until rows move.
OperationCell operationOf(DownloadAllPage &page, const QString &videoId)
{
    return OperationCell(&page, videoId);
}

ProgressCell progressOf(DownloadAllPage &page, const QString &videoId)
{
    return ProgressCell(&page, videoId);
}
} // namespace

// QtTest calls initTestCase once, then init, each slot, and cleanup for every slot and every data
// row.
class TestDownloadTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The queue's start-up recovery runs once, here, on an empty user, so
        // that it never touches a test's rows. Its requests go to a closed port.
        qputenv("VANTRO_SERVER", "http://127.0.0.1:9/");
        // The queue is a singleton, so its start-up runs only on this first Instance call. Later
        // user switches do not run it again.
        TestEnvironment::UseUser(QStringLiteral("bootstrap"));
        QVERIFY(DownloadQueue::Instance());
    }

    void init()
    {
        // A new user name per test (table1, table2, …) gives each test a store of its own, so rows
        // removed or added by one test never reach the next.
        m_user = QStringLiteral("table%1").arg(++m_users);
        TestEnvironment::UseUser(m_user);
        // The fixture fills class 4 with child classes 41 (v41-01..v41-15) and 42
        // (v42-01..v42-10), 25 videos in all, as the tests below rely on.
        LessonFixture::Store();
        m_page.reset(new DownloadAllPage);
        m_page->resize(1000, 700);
    }

    // The page is destroyed before init switches to the next user, so it never outlives the store
    // it was built on.
    void cleanup() { m_page.reset(); }

    void classPages_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QStringList>("rows");

        // Ten videos a page; header rows are not counted. Page 1 is class 41's first ten.
        QStringList page1{QStringLiteral("H41")};
        // Ids are zero-padded to two digits, as in v41-01.
        for (int i = 1; i <= 10; ++i)
            page1 << QStringLiteral("v41-%1").arg(i, 2, 10, QLatin1Char('0'));
        // Page 2 holds the last five of class 41 and the first five of 42, each class ending with
        // "*" because its last item is there.
        QStringList page2{QStringLiteral("H41")};
        for (int i = 11; i <= 15; ++i)
            page2 << QStringLiteral("v41-%1").arg(i);
        page2.last() += QLatin1Char('*');
        page2 << QStringLiteral("H42");
        for (int i = 1; i <= 5; ++i)
            page2 << QStringLiteral("v42-%1").arg(i, 2, 10, QLatin1Char('0'));
        page2.last() += QLatin1Char('*');
        // 25 videos make three pages of ten, so page 3 holds the last five of class 42 under a
        // repeated header.
        QStringList page3{QStringLiteral("H42")};
        for (int i = 6; i <= 10; ++i)
            page3 << QStringLiteral("v42-%1").arg(i, 2, 10, QLatin1Char('0'));
        page3.last() += QLatin1Char('*');

        // Page 1's last row gets "*" too: the last row of a page ends its class on that page even
        // though class 41 goes on.
        page1.last() += QLatin1Char('*');
        QTest::newRow("page 1: the last row of a page ends its class there") << 1 << 1 << page1;
        QTest::newRow("page 2: two classes, each ending in its last item") << 2 << 2 << page2;
        QTest::newRow("page 3 holds the last five") << 3 << 3 << page3;
        // A page past the end is lowered to the last one, and the widget and Page() report 3.
        QTest::newRow("page 4 is lowered to 3") << 4 << 3 << page3;
    }

    void classPages()
    {
        QFETCH(int, asked);
        QFETCH(int, shown);
        QFETCH(QStringList, rows);

        // A tab first, then a class: "4" is the parent class, so both child classes appear,
        // ordered by classid.
        m_page->SwitchActive(kAll);
        m_page->LessonsClassChanged(QStringLiteral("4"));
        m_page->PageChanged(asked);
        QCOMPARE(classPageRows(*m_page), rows);
        QCOMPARE(m_page->Page(), shown);
        auto *paging = child<PagingWidget>(m_page.data(), QStringLiteral("widgetPaging"));
        QCOMPARE(paging->CurrentPage(), shown);
        QVERIFY(!paging->isHidden());
        QVERIFY(!child<QWidget>(m_page.data(), QStringLiteral("widgetFilterSort"))->isHidden());

        // Header rows name their class with its red dot state, video rows their title and date.
        DownloadTableView *table = Table(m_page.data());
        // Column 1 of a header row shows the class title and red-dot state. Page 3 starts with
        // class 42, the other pages with 41.
        const QModelIndex header = Cell(m_page.data(), 0, 1);
        QCOMPARE(header.data(DownloadTableModel::KindRole).toInt(), int(DownloadRows::ClassHeader));
        QCOMPARE(header.data().toString(), shown == 3 ? QStringLiteral("第二章 治疗") : QStringLiteral("第一章 诊断"));
        QCOMPARE(header.data(DownloadTableModel::HasNewRole).toBool(), true);
        // Header rows are 50 pixels tall and video rows 32, whichever page is shown.
        QCOMPARE(table->rowHeight(0), 50);
        QCOMPARE(table->rowHeight(1), 32);
        // RowRecords holds the record of each video row, keyed by row. The date column shows the
        // first ten characters of updatetime.
        const QVariantMap first = m_page->RowRecords().value(1);
        QCOMPARE(Text(m_page.data(), 1, 1), first.value(QStringLiteral("title")).toString());
        QCOMPARE(Text(m_page.data(), 1, 2), first.value(QStringLiteral("updatetime")).toString().left(10));
    }

    // The class filter shows one child class; clicking the current entry
    // again changes nothing; "-1" hides the bars.
    void filterEntries()
    {
        m_page->SwitchActive(kAll);
        m_page->LessonsClassChanged(QStringLiteral("4"));
        // Entries are the "all" button followed by one button per child class; a "+" in the label
        // marks the checked one.
        auto *filter = child<DownloadFilterWidget>(m_page.data(), QStringLiteral("widgetFilter"));
        QStringList labels;
        for (QPushButton *entry : filter->Entries())
            labels << entry->text() + (entry->isChecked() ? QStringLiteral("+") : QString());
        QCOMPARE(labels, (QStringList{QStringLiteral("全部+"), QStringLiteral("第一章 诊断"),
                                      QStringLiteral("第二章 治疗")}));

        // filterClicked is emitted only on a real change, as the second click below proves by
        // leaving the count at 1.
        QSignalSpy spy(filter, &DownloadFilterWidget::filterClicked);
        QTest::mouseClick(filter->Entries().at(2), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        // Choosing a class sends the paging back to page 1; the page then shows H42 and its ten
        // videos, 11 rows.
        QCOMPARE(m_page->ClassId(), QStringLiteral("42"));
        QCOMPARE(child<PagingWidget>(m_page.data(), QStringLiteral("widgetPaging"))->CurrentPage(), 1);
        QCOMPARE(classPageRows(*m_page).first(), QStringLiteral("H42"));
        QCOMPARE(classPageRows(*m_page).size(), 11);

        // Clicking the checked entry again keeps it checked and leaves "all" unchecked, with no
        // new signal.
        QTest::mouseClick(filter->Entries().at(2), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(filter->Entries().at(2)->isChecked());
        QVERIFY(!filter->Entries().at(0)->isChecked());

        // "-1" names no class; both the paging and the filter bar are hidden.
        m_page->LessonsClassChanged(QStringLiteral("-1"));
        QVERIFY(child<QWidget>(m_page.data(), QStringLiteral("widgetPaging"))->isHidden());
        QVERIFY(child<QWidget>(m_page.data(), QStringLiteral("widgetFilterSort"))->isHidden());
    }

    // A class identifier from the catalogue goes into the statements bound:
    // quotes in it neither break the query nor widen it.
    void quotedClassIdentifier()
    {
        m_page->SwitchActive(kAll);
        m_page->LessonsClassChanged(LessonFixture::QuotedClass());
        // The quoted class still shows its own header and its two videos, the last one marked as
        // the class end.
        QCOMPARE(classPageRows(*m_page),
                 (QStringList{QStringLiteral("H") + LessonFixture::QuotedClass(), QStringLiteral("vq-1"),
                              QStringLiteral("vq-2*")}));
        // Counts with an empty condition, so only the bound class identifier selects rows; a
        // widened query would count more than two.
        QCOMPARE(CountVideosInClass(LessonFixture::QuotedClass(), QString()), 2);
    }

    void sortButtons_data()
    {
        // clicks are object names pressed in order, checked is the expected set without the
        // "buttonSort" prefix, and firstVideo is the expected first video row or empty when no
        // single video comes first.
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("firstVideo");

        // Class 41 comes first by identifier unless the direction is descending.
        QTest::newRow("default") << QStringList() << QStringList{"Normal"} << "v41-01";
        // A direction on its own also checks download time. Ascending by download time puts v41-15
        // first.
        QTest::newRow("ascending alone adds download time")
            << QStringList{"buttonSortAsc"} << QStringList{"Asc", "DownloadTime"} << "v41-15";
        QTest::newRow("descending alone adds download time")
            << QStringList{"buttonSortDesc"} << QStringList{"Desc", "DownloadTime"} << "v42-01";
        // A column on its own also checks descending, so class 42 and its latest update come
        // first.
        QTest::newRow("a column alone adds descending")
            << QStringList{"buttonSortUpdateTime"} << QStringList{"Desc", "UpdateTime"} << "v42-10";
        QTest::newRow("watch time descending")
            << QStringList{"buttonSortAscWatchedTime"} << QStringList{"Desc", "AscWatchedTime"} << "v42-10";
        QTest::newRow("ascending then watch time")
            << QStringList{"buttonSortAsc", "buttonSortAscWatchedTime"} << QStringList{"Asc", "AscWatchedTime"}
            << "";
        // Direction buttons are exclusive, and so are column buttons; the last one clicked wins
        // and keeps its partner.
        QTest::newRow("directions exclude each other")
            << QStringList{"buttonSortAsc", "buttonSortDesc"} << QStringList{"Desc", "DownloadTime"} << "v42-01";
        QTest::newRow("columns exclude each other")
            << QStringList{"buttonSortUpdateTime", "buttonSortDownloadTime"} << QStringList{"Desc", "DownloadTime"}
            << "v42-01";
        // The default button unchecks everything else.
        QTest::newRow("default clears the rest")
            << QStringList{"buttonSortAsc", "buttonSortUpdateTime", "buttonSortNormal"} << QStringList{"Normal"}
            << "v41-01";
        // Clicking a checked button again does not uncheck it.
        QTest::newRow("checked button clicked again stays")
            << QStringList{"buttonSortDesc", "buttonSortDesc"} << QStringList{"Desc", "DownloadTime"} << "v42-01";
    }

    void sortButtons()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, checked);
        QFETCH(QString, firstVideo);

        m_page->SwitchActive(kAll);
        m_page->LessonsClassChanged(QStringLiteral("4"));
        // Shown so that mouse clicks reach the buttons.
        m_page->show();
        for (const QString &name : clicks)
            QTest::mouseClick(child<QPushButton>(m_page.data(), name), Qt::LeftButton);
        QCOMPARE(checkedSortButtons(*m_page), checked);
        // (Unwatched videos share an empty watch time, so that order has no one first video.)
        if (!firstVideo.isEmpty())
            QCOMPARE(classPageRows(*m_page).value(1).remove(QLatin1Char('*')), firstVideo);

        // A tab switch puts the default order back.
        m_page->SwitchActive(kFinish);
        // SwitchActive resets the sort state, so each tab starts in the default order.
        QCOMPARE(checkedSortButtons(*m_page), QStringList{"Normal"});
    }

    void orderClause_data()
    {
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<bool>("byDownloadTime");
        QTest::addColumn<bool>("byWatchTime");
        QTest::addColumn<QString>("order");

        // The default order names no direction: class id, then update time.
        QTest::newRow("default") << false << false << false << false << "ClassList.id,VideoList.updatetime";
        // The direction is written on both keys. The second key is download time or watch time
        // when flagged, otherwise update time, as the "asc update" row shows.
        QTest::newRow("asc download") << true << false << true << false
                                      << "ClassList.id asc,VideoList.downtime asc";
        QTest::newRow("desc watch") << false << true << false << true
                                    << "ClassList.id desc,VideoList.watchtime desc";
        QTest::newRow("asc update") << true << false << false << false
                                    << "ClassList.id asc,VideoList.updatetime asc";
    }

    void orderClause()
    {
        QFETCH(bool, ascending);
        QFETCH(bool, descending);
        QFETCH(bool, byDownloadTime);
        QFETCH(bool, byWatchTime);
        QFETCH(QString, order);
        // Order(ascending, descending, byDownloadTime, byWatchTime) returns the ORDER BY text used
        // by the class page queries.
        QCOMPARE(Order(ascending, descending, byDownloadTime, byWatchTime), order);
    }

    void watchFilters_data()
    {
        // condition is the exact text Condition returns, spaces included; the
        // downloaded-and-watched row joins two fragments and keeps their double space.
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("count");

        // Class 4: 25 videos, 12 watched (even numbers), 8 on the disk (every
        // third), of which 3 watched (multiples of six).
        QTest::newRow("all") << kAll << QStringList() << "" << 25;
        // 12 watched of 25 leaves 13 unwatched.
        QTest::newRow("watched") << kAll << QStringList{"buttonFilterWatched"} << " and playtime <> 0 " << 12;
        QTest::newRow("unwatched") << kAll << QStringList{"buttonFilterUnwatched"} << " and playtime = 0 " << 13;
        // The watch filters are exclusive: after Watched then Unwatched, only Unwatched is
        // checked.
        QTest::newRow("one filter at a time")
            << kAll << QStringList{"buttonFilterWatched", "buttonFilterUnwatched"} << " and playtime = 0 " << 13;
        // Clicking a checked filter again unchecks it, so both may be off and the condition is
        // empty.
        QTest::newRow("both may end unchecked")
            << kAll << QStringList{"buttonFilterWatched", "buttonFilterWatched"} << "" << 25;
        QTest::newRow("downloaded") << kFinish << QStringList() << " and status = 6 " << 8;
        QTest::newRow("downloaded and watched") << kFinish << QStringList{"buttonFilterWatched"}
                                                << " and status = 6  and playtime <> 0 " << 3;
    }

    void watchFilters()
    {
        QFETCH(QString, tab);
        QFETCH(QStringList, clicks);
        QFETCH(QString, condition);
        QFETCH(int, count);

        m_page->SwitchActive(tab);
        m_page->LessonsClassChanged(QStringLiteral("4"));
        m_page->show();
        for (const QString &name : clicks)
            QTest::mouseClick(child<QPushButton>(m_page.data(), name), Qt::LeftButton);
        // The condition is rebuilt from the buttons' final states, so the test checks what the
        // clicks left, not what they were meant to do.
        const bool watched = child<QPushButton>(m_page.data(), QStringLiteral("buttonFilterWatched"))->isChecked();
        const bool unwatched = child<QPushButton>(m_page.data(), QStringLiteral("buttonFilterUnwatched"))->isChecked();
        QCOMPARE(Condition(tab == kFinish, watched, unwatched), condition);
        QCOMPARE(CountVideosInClass(QStringLiteral("4"), condition), count);

        // The table shows the first page of exactly those videos.
        int rows = 0;
        // Counts video rows only, since headers start with "H". With ten videos a page, count 25
        // shows 10 and count 3 shows 3.
        for (const QString &row : classPageRows(*m_page))
            rows += row.startsWith(QLatin1Char('H')) ? 0 : 1;
        QCOMPARE(rows, qMin(count, 10));
        // Column 3 is labelled for watch progress on the downloaded tab and for plain progress
        // elsewhere.
        QCOMPARE(HeaderText(m_page.data(), 3),
                 tab == kFinish ? QStringLiteral("观看进度") : QStringLiteral("进度"));
    }

    void progressAndOperationCells()
    {
        m_page->SwitchActive(kAll);
        // Class 41 on its own, so all its rows, including v41-04 and v41-06, are on the shown
        // pages.
        m_page->LessonsClassChanged(QStringLiteral("41"));
        // v41-03: on the disk, unwatched; v41-06: on the disk, 60 of 100 s
        // watched; v41-04: paused at 40 of 1000 bytes, 40 s watched.
        const ProgressCell finished = progressOf(*m_page, QStringLiteral("v41-06"));
        // A video on the disk shows watch progress: 60 of 100 s watched gives 60, with no speed
        // label.
        QCOMPARE(finished.CurrentLook(), DownloadProgressItem::Finished);
        QCOMPARE(finished.Value(), 60);
        QVERIFY(!finished.IsSpeedShown());
        const OperationCell play = operationOf(*m_page, QStringLiteral("v41-06"));
        QCOMPARE(play.Text(QStringLiteral("buttonFirst")), QStringLiteral("观看"));
        QVERIFY(play.IsShown(QStringLiteral("buttonIcon")));
        QCOMPARE(play.Text(QStringLiteral("buttonSecond")), QStringLiteral("删除"));

        // A paused download shows download progress: 40 of 1000 bytes gives 4 %, yet the value is
        // 40, matching the 40 s watched rather than the bytes.
        const ProgressCell paused = progressOf(*m_page, QStringLiteral("v41-04"));
        QCOMPARE(paused.CurrentLook(), DownloadProgressItem::Paused);
        QCOMPARE(paused.Value(), 40);
        QVERIFY(!paused.IsSpeedShown());
        const OperationCell resume = operationOf(*m_page, QStringLiteral("v41-04"));
        QCOMPARE(resume.Text(QStringLiteral("buttonFirst")), QStringLiteral("继续"));
        // A lesson still downloading can be watched while it downloads.
        QVERIFY(resume.IsShown(QStringLiteral("buttonIcon")));
        // The operation cell carries the pause state and video id as properties, which its button
        // handlers read.
        QCOMPARE(resume.property("pause").toBool(), true);
        QCOMPARE(resume.property("videoId").toString(), QStringLiteral("v41-04"));
    }

    void speedText_data()
    {
        QTest::addColumn<qint64>("speed");
        QTest::addColumn<QString>("text");
        // Below 1 MiB the speed is whole KiB, rounded down: 1023 bytes give 0 and 1048575 give
        // 1023.
        QTest::newRow("nothing") << qint64(0) << "0KB/s";
        QTest::newRow("under 1 KiB") << qint64(1023) << "0KB/s";
        QTest::newRow("1 KiB") << qint64(1024) << "1KB/s";
        QTest::newRow("just under 1 MiB") << qint64(1048575) << "1023KB/s";
        // From 1 MiB on, two decimals in MiB: 1572864 / 1048576 = 1.50.
        QTest::newRow("1 MiB") << qint64(1048576) << "1.00MB/s";
        QTest::newRow("1.5 MiB") << qint64(1572864) << "1.50MB/s";
        // 5368709120 is beyond the 32-bit int range and must still give 5 × 1024 = 5120.00 MB/s,
        // so the size is carried as qint64.
        QTest::newRow("above 2 GiB") << qint64(5368709120LL) << "5120.00MB/s";
    }

    void speedText()
    {
        QFETCH(qint64, speed);
        QFETCH(QString, text);
        QCOMPARE(SpeedText(speed), text);
    }

    void titleSuffixes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("title");
        // Statuses 1, 3 and 5 add a failure suffix; 0, 2 and 4 leave the title as it is.
        QTest::newRow("queued") << 0 << false << "t";
        QTest::newRow("record failed") << 1 << false << "t（获取信息失败）";
        QTest::newRow("fetching") << 2 << false << "t";
        QTest::newRow("seed failed") << 3 << false << "t（获取种子失败）";
        QTest::newRow("downloading") << 4 << false << "t";
        QTest::newRow("download failed") << 5 << false << "t（下载过程出错）";
        // waiting is checked before status: a failed download that is waiting shows only the
        // waiting suffix.
        QTest::newRow("waiting wins") << 5 << true << "t（正在排队等待）";
    }

    void titleSuffixes()
    {
        QFETCH(int, status);
        QFETCH(bool, waiting);
        QFETCH(QString, title);
        QCOMPARE(TitleWithState({{"title", "t"}, {"status", status}, {"waiting", waiting}}), title);
    }

    void downloadListOrder()
    {
        // A store of its own holding only the videos put below, so the fixture's class videos do
        // not show in the list.
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        putListVideo(QStringLiteral("paused"), 4, true, false);
        putListVideo(QStringLiteral("waiting"), 0, false, true);
        // Status 6 is on the disk, so "finished" is not listed.
        putListVideo(QStringLiteral("finished"), 6, false, false);
        putListVideo(QStringLiteral("running"), 4, false, false);
        putListVideo(QStringLiteral("failed"), 5, true, false);

        m_page->SwitchActive(kList);
        // The list tab shows the batch buttons and hides the class filter and sort bar.
        QVERIFY(!child<QWidget>(m_page.data(), QStringLiteral("batchWidget"))->isHidden());
        QVERIFY(child<QWidget>(m_page.data(), QStringLiteral("widgetFilterSort"))->isHidden());
        QCOMPARE(HeaderText(m_page.data(), 3),
                 QStringLiteral("下载进度"));
        // The list is built a few rows at a time on a timer, so the test waits until the build
        // cursor reaches the end.
        QTRY_VERIFY(!m_page->IsBuilding());
        const QStringList titles = listTitles(*m_page);
        // Running downloads come first, then waiting ones. Paused and failed follow, in an order
        // not fixed here, so they are compared as a set.
        QCOMPARE(titles.mid(0, 2), (QStringList{QStringLiteral("running"), QStringLiteral("waiting（正在排队等待）")}));
        QCOMPARE(QSet<QString>(titles.begin() + 2, titles.end()),
                 (QSet<QString>{QStringLiteral("paused"), QStringLiteral("failed（下载过程出错）")}));
        verifyListMatchesRecords(*m_page);
        QCOMPARE(progressOf(*m_page, QStringLiteral("running")).CurrentLook(), DownloadProgressItem::Running);
        QCOMPARE(progressOf(*m_page, QStringLiteral("running")).Value(), 1);
    }

    // An update for a row the timer has not built yet changes its record
    // only; the row shows it once built.
    void updateOfUnbuiltRow()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        // Forty rows, so that the first build slice cannot reach the last one.
        for (int i = 0; i < 40; ++i)
            putListVideo(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')), 4, false, false);
        // Shown before switching, so the build runs against a visible table.
        m_page->show();
        m_page->SwitchActive(kList);
        QVERIFY(m_page->IsBuilding());
        const QString last = QStringLiteral("d39");
        const int row = m_page->RowOfVideo().value(last);
        // A row at or past the build cursor is not built yet.
        QVERIFY(row >= m_page->NextBuildRow());
        // 750 of 1000 bytes is 75 %, and 1048576 bytes/s is shown as 1.00MB/s.
        m_page->UpdateItem(last, QVariantMap{{"downsize", 750}, {"totalsize", 1000}, {"speed", 1048576}});
        QCOMPARE(m_page->RowRecords().value(row).value(QStringLiteral("downsize")).toInt(), 750);
        // Not built: the row shows nothing yet.
        QVERIFY(!Cell(m_page.data(), row, 3).data(DownloadTableModel::ProgressLookRole).isValid());
        QVERIFY(Text(m_page.data(), row, 1).isEmpty());

        QTRY_VERIFY(!m_page->IsBuilding());
        bringIntoSight(*m_page, last);
        const ProgressCell progress = progressOf(*m_page, last);
        // The row, built after the update, takes its look from the record: 750 / 1000 gives 75.
        QCOMPARE(progress.Value(), 75);
        QCOMPARE(progress.SpeedLabelText(), QStringLiteral("1.00MB/s"));
        QVERIFY(progress.IsSpeedShown());

        // A built row follows: paused turns the bar grey, hides the speed
        // and offers "继续".
        m_page->UpdateItem(last, QVariantMap{{"pause", true}, {"downsize", 800}});
        QCOMPARE(m_page->RowRecords().value(row).value(QStringLiteral("downsize")).toInt(), 800);
        QTRY_COMPARE(progress.Value(), 80);
        QCOMPARE(progress.CurrentLook(), DownloadProgressItem::Paused);
        QVERIFY(!progress.IsSpeedShown());
        QCOMPARE(operationOf(*m_page, last).Text(QStringLiteral("buttonFirst")), QStringLiteral("继续"));
        // Waiting while not paused counts as running: the bar turns running, the first button
        // offers "暂停" again and the title takes the waiting suffix.
        m_page->UpdateItem(last, QVariantMap{{"pause", false}, {"waiting", true}});
        QTRY_COMPARE(progress.CurrentLook(), DownloadProgressItem::Running);
        QCOMPARE(operationOf(*m_page, last).Text(QStringLiteral("buttonFirst")), QStringLiteral("暂停"));
        QCOMPARE(Text(m_page.data(), row, 1), QStringLiteral("d39（正在排队等待）"));
    }

    // The queue's poll reports every running download at once. With the list
    // scrolled to its middle, a burst for every row (one finishing, one
    // removed before the burst is shown) shows each row's last figures:
    // the rows in sight are painted again, and rows far from the view show
    // theirs when scrolled to, at the rows their videos moved to.
    void burstWhileScrolled()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        // t000..t299, all running. A 400-pixel-tall window shows only a few rows, so most rows are
        // far from sight during the burst.
        const int count = 300;
        auto id = [](int i) { return QStringLiteral("t%1").arg(i, 3, 10, QLatin1Char('0')); };
        for (int i = 0; i < count; ++i)
            putListVideo(id(i), 4, false, false);
        m_page->resize(1000, 400);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.data()));
        m_page->SwitchActive(kList);
        // Building 300 rows on the timer may take long on a slow machine; the timeout allows a
        // minute.
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsBuilding(), 60000);
        const QString middle = id(150);
        bringIntoSight(*m_page, middle);
        DownloadTableView *table = Table(m_page.data());
        // Records every range the model reports as changed from here on, to tell whether the row
        // in sight was repainted.
        QSignalSpy shown(table->model(), &QAbstractItemModel::dataChanged);

        DownloadQueue *queue = DownloadQueue::Instance();
        const QString finished = id(100);
        const QString removed = id(10);
        // Two rounds for every video. Round two gives video i downsize 200 + i of 1000 and speed
        // 1024 × (200 + i) bytes/s, the figures checked below.
        for (int second = 1; second <= 2; ++second) {
            for (int i = 0; i < count; ++i) {
                // In round two t100 finishes instead, so its second figures are never sent.
                if (second == 2 && i == 100) {
                    emit queue->updateItem(finished, QVariantMap{{"status", 6}});
                    continue;
                }
                emit queue->updateItem(id(i), QVariantMap{{"downsize", second * 100 + i},
                                                          {"totalsize", 1000},
                                                          {"status", 4},
                                                          {"speed", 1024 * (second * 100 + i)}});
            }
        }
        // A finished download leaves at once; a removal before the burst is shown moves the later rows up.
        QVERIFY(!m_page->RowOfVideo().contains(finished));
        // t010 goes after the burst but before it is shown, so every later row moves up one while
        // its update is still waiting to be merged.
        m_page->DeleteItem(removed);
        QVERIFY(!m_page->RowOfVideo().contains(removed));

        // In sight: the last figures, and the view told to paint that row again.
        const ProgressCell inSight = progressOf(*m_page, middle);
        // For t150, 350 of 1000 is 35 % by integer division. Its speed, 350 KiB/s, stays under 1
        // MiB and shows in KB/s.
        QTRY_COMPARE(inSight.Value(), (200 + 150) / 10);
        QCOMPARE(inSight.SpeedLabelText(), QStringLiteral("%1KB/s").arg(200 + 150));
        // Read after the removal, so this is t150's row after the shift.
        const int middleRow = m_page->RowOfVideo().value(middle);
        bool middlePainted = false;
        for (const QList<QVariant> &arguments : qAsConst(shown)) {
            const QModelIndex topLeft = arguments.at(0).toModelIndex();
            const QModelIndex bottomRight = arguments.at(1).toModelIndex();
            // True if any recorded change range covers this row in the progress column, which is
            // what makes the view paint it again.
            middlePainted = middlePainted
                || (topLeft.row() <= middleRow && middleRow <= bottomRight.row()
                    && topLeft.column() <= DownloadTableModel::ProgressColumn
                    && DownloadTableModel::ProgressColumn <= bottomRight.column());
        }
        QVERIFY(middlePainted);

        // Far from the view during the burst: right when scrolled to.
        for (int i : {0, 9, 11, 99, 101, 299}) {
            bringIntoSight(*m_page, id(i));
            const ProgressCell cell = progressOf(*m_page, id(i));
            QCOMPARE(cell.Value(), (200 + i) / 10);
            QCOMPARE(cell.SpeedLabelText(), QStringLiteral("%1KB/s").arg(200 + i));
            // Titles are the ids, so a cell drawn from a neighbour's record shows the wrong id
            // here.
            QCOMPARE(Text(m_page.data(), m_page->RowOfVideo().value(id(i)), 1), id(i));
        }
        // 300 less the finished and the removed video.
        QCOMPARE(m_page->RowRecords().size(), count - 2);
        verifyListMatchesRecords(*m_page);
    }

    // Every row shows its cells wherever it lies, whether the list is
    // scrolled or the window grows; a check box far from the view keeps its
    // state in the row's record.
    void rowsAnywhereShowTheirCells()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        // 200 videos, s000..s199, so the last row lies far below a 400-pixel-tall window.
        for (int i = 0; i < 200; ++i)
            putListVideo(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), 4, false, false);
        m_page->resize(1000, 400);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.data()));
        m_page->SwitchActive(kList);
        QTRY_VERIFY(!m_page->IsBuilding());
        // Rows 1, 40 and 199 lie near the top, past the first screen and at the end; each must
        // have its check box, progress look and button text whether or not it was in sight when
        // built.
        for (int row : {1, 40, 199}) {
            QVERIFY(HasCheckBox(m_page.data(), row));
            QVERIFY(Cell(m_page.data(), row, 3).data(DownloadTableModel::ProgressLookRole).isValid());
            QVERIFY(!LessonsTableOperationItem::PartText(Cell(m_page.data(), row, 4), "buttonFirst").isEmpty());
        }

        // Grows the window so that more rows are drawn at once, then checks that the cells still
        // hold.
        m_page->resize(1000, 1600);
        // Checks row 2's box; scrolling to row 199 and back must keep its state.
        QVERIFY(ClickCheckBox(m_page.data(), 2));
        bringIntoSight(*m_page, QStringLiteral("s198"));
        QVERIFY(HasCheckBox(m_page.data(), 199));
        // While row 2 is out of sight, its check state is read from its record, not from a widget.
        QVERIFY(m_page->RowRecords().value(2).value(QStringLiteral("checked")).toBool());
        bringIntoSight(*m_page, QStringLiteral("s001"));
        QVERIFY(IsChecked(m_page.data(), 2));
    }

    // Removing rows while the list builds: later rows move up, the build
    // cursor moves up only for a row already built, and what is built
    // always matches the records.
    void removalShiftsRowsAndCursor()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        // 600 rows, so the build is still far from the end right after the switch.
        for (int i = 0; i < 600; ++i)
            putListVideo(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), 4, false, false);
        m_page->show();
        m_page->SwitchActive(kList);

        // Not built yet: nothing to take from the table, the cursor stays.
        const QString unbuilt = QStringLiteral("r500");
        // Read right after SwitchActive, while only the first slice is built.
        const int cursor = m_page->NextBuildRow();
        const int unbuiltRow = m_page->RowOfVideo().value(unbuilt);
        QVERIFY(unbuiltRow > cursor);
        // The video just below r500, which must take r500's row once it goes.
        const QString after = m_page->RowRecords().value(unbuiltRow + 1).value("id").toString();
        m_page->DeleteItem(unbuilt);
        // Removing an unbuilt row leaves the cursor where it is: the rows moving up were all
        // unbuilt too.
        QCOMPARE(m_page->NextBuildRow(), cursor);
        QVERIFY(!m_page->RowOfVideo().contains(unbuilt));
        QCOMPARE(m_page->RowOfVideo().value(after), unbuiltRow);
        QCOMPARE(m_page->RowRecords().size(), 599);

        // Waits until row 5 and the rows around it are built, so that the next removal hits a
        // built row.
        QTRY_VERIFY(m_page->IsBuilding() && m_page->NextBuildRow() > 20);
        const int built = m_page->NextBuildRow();
        const QString early = m_page->RowRecords().value(5).value("id").toString();
        const QString next = m_page->RowRecords().value(6).value("id").toString();
        m_page->DeleteItem(early);
        // A built row above the cursor goes, so every row below moves up one and so does the
        // cursor. Otherwise the row now at the old cursor position would never be built.
        QCOMPARE(m_page->NextBuildRow(), built - 1);
        QCOMPARE(m_page->RowOfVideo().value(next), 5);
        // The row that moved up shows its own title, so the built cell moved with its record.
        QCOMPARE(Text(m_page.data(), 5, 1), next);

        QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsBuilding(), 60000);
        QCOMPARE(m_page->RowRecords().size(), 598);
        verifyListMatchesRecords(*m_page);

        // Finishing a download takes its row away too.
        const QString done = m_page->RowRecords().value(1).value("id").toString();
        m_page->UpdateItem(done, QVariantMap{{"status", 6}});
        QVERIFY(!m_page->RowOfVideo().contains(done));
        verifyListMatchesRecords(*m_page);
    }

    // A store longer than a frame can read has the list read on a worker:
    // the rows come in the order of the list read at once, and what the
    // queue said meanwhile (an update, a removal, a finished download) is
    // in them. A new list asked for while one is read replaces it.
    void longListReadOnWorker_data()
    {
        QTest::addColumn<bool>("askedAgain");
        QTest::newRow("one read") << false;
        QTest::newRow("asked again while read") << true;
    }

    void longListReadOnWorker()
    {
        QFETCH(bool, askedAgain);
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        // More than the builder reads in one go, so the list is read on a worker.
        const int count = DownloadListBuilder::kReadAtOnce + 200;
        {
            VideoRowBatch batch;
            for (int i = 0; i < count; ++i) {
                const QString id = QStringLiteral("w%1").arg(i, 4, 10, QLatin1Char('0'));
                // Every seventh video (i % 7 == 6) is on the disk and not listed. Every third is
                // paused and every fifth waiting, so the order by pause and waiting mixes the ids.
                QVariantMap video = LessonFixture::Video(QStringLiteral("41"), 1, i % 7 == 6 ? 6 : 4, 0);
                video.insert(QStringLiteral("title"), id);
                video.insert(QStringLiteral("pause"), i % 3 == 0);
                video.insert(QStringLiteral("waiting"), i % 5 == 0);
                // One batch and one commit for all rows, so the store is filled in one go.
                batch.Save(id, video, true);
            }
            QVERIFY(batch.Commit());
        }
        QVariantList atOnce;
        // The reference order: the listed videos read at once, with the same order the download
        // list uses.
        SelectVideos(QStringLiteral("where status <> 6 order by pause,waiting"), {QStringLiteral("id")}, atOnce);
        QVERIFY(atOnce.size() > DownloadListBuilder::kReadAtOnce / 2);

        m_page->show();
        m_page->SwitchActive(kList);
        // Building has begun but no row is indexed yet: the worker has not returned, so the
        // updates below must be kept until it does.
        QVERIFY(m_page->IsBuilding());
        QVERIFY(m_page->RowOfVideo().isEmpty());
        // w0001, w0002 and w0004 are all running downloads, so each is in the list.
        const QString updated = QStringLiteral("w0001");
        const QString removed = QStringLiteral("w0002");
        const QString finished = QStringLiteral("w0004");
        m_page->UpdateItem(updated, QVariantMap{{"downsize", 750}, {"totalsize", 1000}});
        m_page->DeleteItem(removed);
        if (askedAgain)
            m_page->ResetItem();
        // Sent after any reset, so the finished download is left out in both cases.
        m_page->UpdateItem(finished, QVariantMap{{"status", 6}});
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsBuilding(), 60000);

        QStringList expected;
        for (const QVariant &row : qAsConst(atOnce)) {
            const QString id = row.toMap().value(QStringLiteral("id")).toString();
            // A second read finds the removed video's row still in the store
            // (the page was told of a removal the test made up).
            if (id != finished && (id != removed || askedAgain))
                expected << id;
        }
        QStringList shown;
        for (int row = 1; row < RowCount(m_page.data()); ++row)
            shown << Cell(m_page.data(), row, 0).data(DownloadTableModel::RecordRole).toMap().value("id").toString();
        QCOMPARE(shown, expected);
        // Only the single-read case is checked for the kept figures.
        if (!askedAgain)
            QCOMPARE(m_page->RowRecords().value(m_page->RowOfVideo().value(updated)).value("downsize").toInt(), 750);
        verifyListMatchesRecords(*m_page);
    }

    // In a store longer than a frame can read, a class page is counted and
    // read on a worker: the page shown, lowered to the last one the same
    // way, is the one read at once; the page shown before stays meanwhile.
    void longClassPageReadOnWorker_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("finishedTab");
        QTest::newRow("first page") << 1 << false;
        QTest::newRow("a middle page") << 37 << false;
        QTest::newRow("past the last page") << 100000 << false;
        QTest::newRow("downloaded tab") << 20 << true;
    }

    void longClassPageReadOnWorker()
    {
        QFETCH(int, asked);
        QFETCH(bool, finishedTab);
        {
            VideoRowBatch batch;
            // More rows than the builder reads in one go, alternating class 41 (odd i) and 42
            // (even i). Two of every three are on the disk.
            for (int i = 0; i < DownloadListBuilder::kReadAtOnce + 50; ++i) {
                QVariantMap video = LessonFixture::Video(i % 2 ? QStringLiteral("41") : QStringLiteral("42"), 1,
                                                         i % 3 ? 6 : 4, 0);
                video.insert(QStringLiteral("updatetime"),
                             QDateTime(QDate(2023, 5, 1), QTime(8, 0)).addSecs(qint64(i % 97) * 3600));
                batch.Save(QStringLiteral("big%1").arg(i, 4, 10, QLatin1Char('0')), video, true);
            }
            QVERIFY(batch.Commit());
        }
        const QString tab = finishedTab ? kFinish : kAll;
        m_page->SwitchActive(tab);
        m_page->LessonsClassChanged(QStringLiteral("4"));
        // The class page is counted and read on a worker, so reading is under way right after the
        // class is chosen.
        QVERIFY(m_page->IsReadingClassPage());
        QTRY_VERIFY(!m_page->IsReadingClassPage());
        QCOMPARE(m_page->Page(), 1);
        const QStringList firstPage = classPageRows(*m_page);
        m_page->PageChanged(asked);
        QVERIFY(m_page->IsReadingClassPage());
        // While a new page is read, the table keeps showing the page read before.
        QCOMPARE(classPageRows(*m_page), firstPage);
        QTRY_VERIFY(!m_page->IsReadingClassPage());

        const QString condition = Condition(finishedTab, false, false);
        const int count = CountVideosInClass(QStringLiteral("4"), condition);
        // Pages hold ten videos, so the last page is (count - 1) / 10 + 1: 1234 videos give 124
        // pages, and 100000 is lowered to 124. qBound keeps at least page 1; with no videos, -1 /
        // 10 is 0 in C++ and the formula gives 1 as well.
        const int shown = qBound(1, asked, (count - 1) / 10 + 1);
        QCOMPARE(m_page->Page(), shown);
        QCOMPARE(child<PagingWidget>(m_page.data(), QStringLiteral("widgetPaging"))->CurrentPage(), shown);
        QStringList expected;
        const QVariantList records =
            DownloadClassPage::Query(QStringLiteral("4"), shown, condition, Order(false, false, false, false));
        QVERIFY(!records.isEmpty());
        QStringList shownIds;
        for (int row = 0; row < RowCount(m_page.data()); ++row) {
            const QModelIndex cell = Cell(m_page.data(), row, 0);
            // Header rows are skipped; only video ids are compared.
            if (cell.data(DownloadTableModel::KindRole).toInt() == int(DownloadRows::Video))
                shownIds << cell.data(DownloadTableModel::RecordRole).toMap().value(QStringLiteral("id")).toString();
        }
        for (const QVariant &record : records)
            expected << record.toMap().value(QStringLiteral("id")).toString();
        QCOMPARE(shownIds, expected);
    }

    // A video added to the queue while the list shows brings a new list.
    void queuedVideoRebuildsList()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        putListVideo(QStringLiteral("a"), 4, false, false);
        m_page->SwitchActive(kList);
        QTRY_VERIFY(!m_page->IsBuilding());
        // b is put in the store after the list was built, so the list does not hold it yet.
        putListVideo(QStringLiteral("b"), 0, false, false);
        // A status 0 update for a video that is not listed starts a new list, which then holds
        // both videos.
        m_page->UpdateItem(QStringLiteral("b"), QVariantMap{{"status", 0}});
        QTRY_VERIFY(!m_page->IsBuilding());
        QCOMPARE(m_page->RowRecords().size(), 2);
        // An update for a video that is not listed and not new is ignored.
        m_page->UpdateItem(QStringLiteral("zzz"), QVariantMap{{"downsize", 5}});
        QCOMPARE(m_page->RowRecords().size(), 2);
    }

    void batchActionsReachTheQueue()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        // Six queued, paused videos b1..b6, all in the list.
        for (int i = 1; i <= 6; ++i)
            putListVideo(QStringLiteral("b%1").arg(i), 0, true, false);
        m_page->show();
        m_page->SwitchActive(kList);
        QTRY_VERIFY(!m_page->IsBuilding());
        QStringList picked;
        // Clicking a box also sets "checked" in that row's record, which the batch buttons read.
        for (int row : {2, 4, 5}) {
            QVERIFY(ClickCheckBox(m_page.data(), row));
            QVERIFY(m_page->RowRecords().value(row).value("checked").toBool());
            picked << Cell(m_page.data(), row, 0).data(DownloadTableModel::RecordRole).toMap().value("id").toString();
        }

        DownloadQueue *queue = DownloadQueue::Instance();
        QSignalSpy updates(queue, &DownloadQueue::updateItem);
        // Pause sends one queue update per checked video, in row order.
        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonPause")), Qt::LeftButton);
        QStringList paused;
        for (const QList<QVariant> &arguments : updates)
            paused << arguments.at(0).toString();
        QCOMPARE(paused, picked);

        QSignalSpy removals(queue, &DownloadQueue::removeItem);
        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonDelete")), Qt::LeftButton);
        QStringList removed;
        for (const QList<QVariant> &arguments : removals)
            removed << arguments.at(0).toString();
        // Delete asks the queue in reverse row order, the order CheckedVideos(rows, true) gives.
        QCOMPARE(removed, (QStringList{picked.at(2), picked.at(1), picked.at(0)}));
        // Three of six rows remain, both on the page and in the store.
        QCOMPARE(m_page->RowRecords().size(), 3);
        verifyListMatchesRecords(*m_page);
        QVariantList left;
        SelectVideos(QString(), {QStringLiteral("id")}, left);
        QCOMPARE(left.size(), 3);

        // Select all and clear reach built boxes and records alike.
        QTest::mouseClick(child<QCheckBox>(m_page.data(), QStringLiteral("checkBoxAll")), Qt::LeftButton);
        for (int row = 1; row <= 3; ++row) {
            QVERIFY(m_page->RowRecords().value(row).value("checked").toBool());
            QVERIFY(IsChecked(m_page.data(), row));
        }
        // ClearChecked unchecks the boxes and the select-all box too.
        m_page->ClearChecked();
        QVERIFY(!child<QCheckBox>(m_page.data(), QStringLiteral("checkBoxAll"))->isChecked());
        for (int row = 1; row <= 3; ++row)
            QVERIFY(!IsChecked(m_page.data(), row));

        // Start: the queue is asked in row order (the first three directly).
        m_page->SelectAllClicked();
        QTest::mouseClick(child<QCheckBox>(m_page.data(), QStringLiteral("checkBoxAll")), Qt::LeftButton);
        // Only the updates sent by Start are wanted here.
        updates.clear();
        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonStart")), Qt::LeftButton);
        QStringList started;
        for (const QList<QVariant> &arguments : updates) {
            // A video may be updated more than once, so only its first appearance counts, and
            // first appearances must follow row order.
            if (!started.contains(arguments.at(0).toString()))
                started << arguments.at(0).toString();
        }
        QStringList expected;
        for (int row = 1; row <= 3; ++row)
            expected << m_page->RowRecords().value(row).value("id").toString();
        QCOMPARE(started, expected);
    }

    void pauseAndDeleteFromTheRow()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        // Two running downloads, so each row offers "暂停".
        putListVideo(QStringLiteral("p1"), 4, false, false);
        putListVideo(QStringLiteral("p2"), 4, false, false);
        m_page->show();
        m_page->SwitchActive(kList);
        QTRY_VERIFY(!m_page->IsBuilding());
        const OperationCell first = operationOf(*m_page, QStringLiteral("p1"));
        QCOMPARE(first.Text(QStringLiteral("buttonFirst")), QStringLiteral("暂停"));
        QVERIFY(first.Click(QStringLiteral("buttonFirst")));
        // The button text follows the record's pause state once the row is updated.
        QTRY_COMPARE(first.Text(QStringLiteral("buttonFirst")), QStringLiteral("继续"));
        QCOMPARE(progressOf(*m_page, QStringLiteral("p1")).CurrentLook(), DownloadProgressItem::Paused);

        // The second button deletes: the row leaves the index and the video leaves the store, one
        // of two left.
        QVERIFY(operationOf(*m_page, QStringLiteral("p2")).Click(QStringLiteral("buttonSecond")));
        QVERIFY(!m_page->RowOfVideo().contains(QStringLiteral("p2")));
        QVariantList left;
        SelectVideos(QString(), {QStringLiteral("id")}, left);
        QCOMPARE(left.size(), 1);
        verifyListMatchesRecords(*m_page);
    }

    // The seconds really watched, not the furthest position, earn the mark.
    void watchedMarkFollowsCoverage_data()
    {
        // Coverage ranges in seconds for v41-06, which is 100 s long.
        QTest::addColumn<QString>("ranges"); // of v41-06, 100 s long
        QTest::addColumn<bool>("marked");
        QTest::newRow("none") << QString() << false;
        // 0-89 covers 89 s, short of the 90 needed.
        QTest::newRow("89 %") << QStringLiteral("0-89") << false;
        // 0-40 and 50-100 cover 40 + 50 = 90 s, enough, though there is a gap.
        QTest::newRow("90 % in pieces") << QStringLiteral("0-40,50-100") << true;
        QTest::newRow("all") << QStringLiteral("0-100") << true;
    }

    void watchedMarkFollowsCoverage()
    {
        QFETCH(QString, ranges);
        QFETCH(bool, marked);
        if (!ranges.isEmpty())
            QVERIFY(WatchCoverageTable::Write(QStringLiteral("v41-06"), CoverageRanges::Parse(ranges)));
        m_page->show();
        m_page->SwitchActive(kAll);
        // The page reads coverage when it reads the class, so coverage is written before the class
        // is chosen.
        m_page->LessonsClassChanged(QStringLiteral("41"));
        QCOMPARE(progressOf(*m_page, QStringLiteral("v41-06")).IsWatchedShown(), marked);
        // A lesson still downloading never carries it, whatever was watched.
        QVERIFY(WatchCoverageTable::Write(QStringLiteral("v41-04"), CoverageRanges::Parse(QStringLiteral("0-1000"))));
        // Chosen again, so that the page reads the new coverage.
        m_page->LessonsClassChanged(QStringLiteral("41"));
        QVERIFY(!progressOf(*m_page, QStringLiteral("v41-04")).IsWatchedShown());
    }

    // The picture of a paused download plays it (while it downloads); its
    // first button still resumes it.
    void playStillDownloadingVideo()
    {
        // RecordingPage writes down the calls it receives, so the test sees what the page asked of
        // the player and of the main window.
        RecordingPage player;
        RecordingPage mainWindow;
        RegisterPage(QStringLiteral("player"), &player);
        SetMainWidget(&mainWindow);
        m_page->show();
        m_page->SwitchActive(kAll);
        m_page->LessonsClassChanged(QStringLiteral("41"));
        // v41-04 is paused mid-download; its picture button still plays it.
        QVERIFY(operationOf(*m_page, QStringLiteral("v41-04")).Click(QStringLiteral("buttonIcon")));
        QTRY_COMPARE(player.calls, QStringList{QStringLiteral("PlayVideo v41-04")});
        QTRY_COMPARE(mainWindow.calls, QStringList{QStringLiteral("SwitchPage player")});
        // The main widget is a local here, so it is unset before the function returns.
        SetMainWidget(nullptr);
    }

    // Play on a video on the disk asks the page registered as "player" and
    // switches the main window to it; delete takes the row away.
    void playAndDeleteFinishedVideo()
    {
        RecordingPage player;
        RecordingPage mainWindow;
        RegisterPage(QStringLiteral("player"), &player);
        SetMainWidget(&mainWindow);
        m_page->show();
        m_page->SwitchActive(kAll);
        m_page->LessonsClassChanged(QStringLiteral("41"));

        // Both the first button and the picture of a video on the disk play it. The call lists are
        // cleared before each click.
        for (const char *button : {"buttonFirst", "buttonIcon"}) {
            player.calls.clear();
            mainWindow.calls.clear();
            QVERIFY(operationOf(*m_page, QStringLiteral("v41-03")).Click(QLatin1String(button)));
            QTRY_COMPARE(player.calls, QStringList{QStringLiteral("PlayVideo v41-03")});
            QTRY_COMPARE(mainWindow.calls, QStringList{QStringLiteral("SwitchPage player")});
        }

        QVERIFY(operationOf(*m_page, QStringLiteral("v41-03")).Click(QStringLiteral("buttonSecond")));
        QVERIFY(!m_page->RowOfVideo().contains(QStringLiteral("v41-03")));
        // The store loses the video: class 41 drops from 15 to 14.
        QCOMPARE(CountVideosInClass(QStringLiteral("41"), QString()), 14);
        // Page 1 of class 41 still shows ten videos, since the next one moves onto it.
        QCOMPARE(m_page->RowOfVideo().size(), 10);
        SetMainWidget(nullptr);
    }

    // A class page taller than the window, scrolled to its end: every cell
    // is drawn in its own cell (the tree icon, the title, the progress bar
    // and the buttons of each video row) and nothing lands on the class
    // header row's empty cells.
    void tallClassPageDrawsEachCellInItsRow()
    {
        // 300 pixels tall, so the page's 11 rows are taller than the scroll area and the end of
        // the table is out of sight.
        m_page->resize(1000, 300);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.data()));
        m_page->SwitchActive(kAll);
        m_page->LessonsClassChanged(QStringLiteral("4"));
        DownloadTableView *table = Table(m_page.data());
        auto *scroll = child<QScrollArea>(m_page.data(), QStringLiteral("scrollArea"));
        QVERIFY(table->height() > scroll->viewport()->height());
        QCOMPARE(classPageRows(*m_page).size(), 11);

        // True when every pixel of the rectangle is white, meaning nothing was drawn there.
        auto white = [](const QImage &image, const QRect &rect) {
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x) {
                    if (image.pixelColor(x, y) != QColor(Qt::white))
                        return false;
                }
            }
            return true;
        };
        // Cell rectangles in the grabbed image, shrunk by a pixel on each side.
        auto cell = [&](int row, int column, const QPoint &offset) {
            // The rectangles are shrunk by one pixel on each side so that grid lines and borders
            // do not count as drawing.
            return table->visualRect(Cell(m_page.data(), row, column)).translated(offset).adjusted(1, 1, -1, -1);
        };
        // Columns 0 and 1 hold something on every row. Columns 2 to 4 must be white on the header
        // row (row 0) and drawn on video rows, so a cell drawn in the wrong row fails one way or
        // the other.
        auto verifyRow = [&](const QImage &image, int row, const QPoint &offset) {
            const bool header = row == 0;
            QVERIFY2(!white(image, cell(row, 0, offset)), qPrintable(QStringLiteral("row %1: no icon").arg(row)));
            QVERIFY2(!white(image, cell(row, 1, offset)), qPrintable(QStringLiteral("row %1: no title").arg(row)));
            for (int column : {2, 3, 4}) {
                QVERIFY2(white(image, cell(row, column, offset)) == header,
                         qPrintable(QStringLiteral("row %1 column %2").arg(row).arg(column)));
            }
            if (header)
                return;
            // The bar's frame sits in its own row.
            const QRect bar = DownloadProgressItem::BarRect(table->visualRect(Cell(m_page.data(), row, 3)), false)
                                  .translated(offset);
            // The left edge of the bar, halfway down, must be the frame colour, inside the row's
            // own progress cell.
            QCOMPARE(image.pixelColor(bar.left(), bar.center().y()), QColor(0xe5, 0xe5, 0xe5));
        };

        // The whole table, drawn at once.
        const QImage whole = table->viewport()->grab().toImage();
        for (int row = 0; row < RowCount(m_page.data()); ++row)
            verifyRow(whole, row, QPoint());

        // Scrolled to its end: the rows in sight, as the window shows them.
        QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // Waits until the table's top is above the scroll area's, so that the grab shows the
        // scrolled state.
        QTRY_VERIFY(table->viewport()->mapTo(scroll->viewport(), QPoint(0, 0)).y() < 0);
        const QImage shown = scroll->viewport()->grab().toImage();
        const QPoint offset = table->viewport()->mapTo(scroll->viewport(), QPoint(0, 0));
        int checked = 0;
        for (int row = 0; row < RowCount(m_page.data()); ++row) {
            const QRect rowRect = table->visualRect(Cell(m_page.data(), row, 4)).translated(offset);
            // Only rows wholly in the grabbed image are checked; rows cut at the edges are
            // skipped.
            if (rowRect.top() < 0 || rowRect.bottom() >= shown.height())
                continue;
            verifyRow(shown, row, offset);
            ++checked;
        }
        // At least three whole rows must fit in a 300-pixel window, so the check cannot pass on an
        // empty set.
        QVERIFY(checked >= 3);
    }

    // Also the first time the page shows: it was sized while hidden, as in
    // the user centre's stack of pages, and the table's inner width is only
    // known once the table itself has taken its size.
    void columnWidthsFollowTheWidth()
    {
        m_page->SwitchActive(kAll);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.data()));
        DownloadTableView *table = Table(m_page.data());
        // Column widths as percentages of the table's inner width; they add up to 100.
        const int percents[] = {9, 40, 13, 19, 19};
        // 0 stands for the first show at the size from init, with no resize; the others resize
        // first and wait for the new width.
        for (int width : {0, 1000, 777}) {
            if (width > 0) {
                m_page->resize(width, 600);
                QTRY_COMPARE(m_page->width(), width);
            }
            const int viewport = table->viewport()->width();
            // The inner width stays within 40 pixels of the page width, so it is not a stale width
            // from before the table took its size.
            QVERIFY(viewport > m_page->width() - 40);
            for (int column = 0; column < 5; ++column)
                QCOMPARE(table->columnWidth(column), viewport * percents[column] / 100);
        }
        // The title column is not resized by the user; its width comes only from the percentages.
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Fixed);
    }

private:
    // Declared first, so it is destroyed last, after the page.
    TestEnvironment m_env;
    QScopedPointer<DownloadAllPage> m_page;
    QString m_user;
    // Counts tests so that each gets a new user name in init.
    int m_users = 0;
};

// QTEST_MAIN, unlike the row test, because the page needs a QApplication to build widgets.
QTEST_MAIN(TestDownloadTable)
#include "tst_downloadtable.moc"
