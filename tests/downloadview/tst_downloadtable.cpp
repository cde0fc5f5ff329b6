#include "LessonFixture.h"
#include "RecordingPages.h"

#include "core/AppValues.h"
#include "shell/MainWidgetPointer.h"
#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "downloadview/DownloadAllPage.h"
#include "downloadview/DownloadFilterWidget.h"
#include "downloadview/DownloadProgressItem.h"
#include "downloadview/DownloadTableText.h"
#include "downloadview/LessonsTableName.h"
#include "downloadview/LessonsTableNumberItem.h"
#include "downloadview/LessonsTableOperationItem.h"
#include "downloadview/PagingWidget.h"
#include "store/VideoRecords.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

using namespace DownloadTableText;

namespace {
const QString kAll = QStringLiteral("buttonDownloadAll");
const QString kFinish = QStringLiteral("buttonDownloadFinish");
const QString kList = QStringLiteral("buttonDownloadList");

// The rows of a class page as text: "H<class>" for a class header row, the
// video id for a video row, followed by "*" when it shows the last-item icon.
QStringList classPageRows(DownloadAllPage &page)
{
    QTableWidget *table = child<QTableWidget>(&page, QStringLiteral("tableDownloadAll"));
    QMap<int, QString> videoOfRow;
    for (auto it = page.RowOfVideo().constBegin(); it != page.RowOfVideo().constEnd(); ++it)
        videoOfRow.insert(it.value(), it.key());
    QStringList rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        auto *number = qobject_cast<LessonsTableNumberItem *>(table->cellWidget(row, 0));
        if (!number)
            rows << QStringLiteral("?");
        else if (number->IsClassLook())
            rows << QStringLiteral("H") + table->cellWidget(row, 1)->property("classid").toString();
        else
            rows << videoOfRow.value(row) + (number->IsLast() ? QStringLiteral("*") : QString());
    }
    return rows;
}

QStringList listTitles(DownloadAllPage &page)
{
    QTableWidget *table = child<QTableWidget>(&page, QStringLiteral("tableDownloadAll"));
    QStringList titles;
    for (int row = 1; row < table->rowCount(); ++row)
        titles << table->item(row, 1)->text();
    return titles;
}

QStringList checkedSortButtons(DownloadAllPage &page)
{
    QStringList names;
    for (const char *name : {"buttonSortNormal", "buttonSortAsc", "buttonSortDesc", "buttonSortDownloadTime",
                             "buttonSortAscWatchedTime", "buttonSortUpdateTime"}) {
        if (child<QPushButton>(&page, QLatin1String(name))->isChecked())
            names << QLatin1String(name).mid(10);
    }
    return names;
}

QCheckBox *checkBoxOf(QTableWidget *table, int row)
{
    return qobject_cast<QCheckBox *>(table->cellWidget(row, 0));
}

// Every built row of the download list shows its record, and the two maps
// agree. Cell widgets exist for the rows that have been in sight; those
// that exist belong to their row.
void verifyListMatchesRecords(DownloadAllPage &page)
{
    QTableWidget *table = child<QTableWidget>(&page, QStringLiteral("tableDownloadAll"));
    QCOMPARE(table->rowCount(), page.RowRecords().size() + 1);
    QCOMPARE(page.RowOfVideo().size(), page.RowRecords().size());
    for (auto it = page.RowOfVideo().constBegin(); it != page.RowOfVideo().constEnd(); ++it) {
        const QVariantMap record = page.RowRecords().value(it.value());
        QCOMPARE(record.value(QStringLiteral("id")).toString(), it.key());
        QCOMPARE(table->item(it.value(), 1)->text(), TitleWithState(record));
        if (QCheckBox *box = checkBoxOf(table, it.value()))
            QCOMPARE(box->property("id").toString(), it.key());
        else
            QVERIFY2(it.value() > 10, "the first rows of the list are in sight and have their cells");
    }
}

// Scrolls the page until the video's row is in sight, where it gets its cells.
void bringIntoSight(DownloadAllPage &page, const QString &videoId)
{
    QTableWidget *table = child<QTableWidget>(&page, QStringLiteral("tableDownloadAll"));
    const int row = page.RowOfVideo().value(videoId);
    child<QScrollArea>(&page, QStringLiteral("scrollArea"))
        ->ensureVisible(table->width() / 2, table->rowViewportPosition(row) + table->rowHeight(row) / 2, 0, 100);
    QTRY_VERIFY(table->cellWidget(row, 3));
}

void putListVideo(const QString &id, int status, bool pause, bool waiting)
{
    QVariantMap video = LessonFixture::Video(QStringLiteral("41"), 1, status, 0);
    video.insert(QStringLiteral("title"), id);
    video.insert(QStringLiteral("pause"), pause);
    video.insert(QStringLiteral("waiting"), waiting);
    LessonFixture::PutVideo(id, video);
}

LessonsTableOperationItem *operationOf(DownloadAllPage &page, const QString &videoId)
{
    QTableWidget *table = child<QTableWidget>(&page, QStringLiteral("tableDownloadAll"));
    return qobject_cast<LessonsTableOperationItem *>(table->cellWidget(page.RowOfVideo().value(videoId), 4));
}

DownloadProgressItem *progressOf(DownloadAllPage &page, const QString &videoId)
{
    QTableWidget *table = child<QTableWidget>(&page, QStringLiteral("tableDownloadAll"));
    return qobject_cast<DownloadProgressItem *>(table->cellWidget(page.RowOfVideo().value(videoId), 3));
}
} // namespace

class TestDownloadTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The queue's start-up recovery runs once, here, on an empty user, so
        // that it never touches a test's rows. Its requests go to a closed port.
        qputenv("VANTRO_SERVER", "http://127.0.0.1:9/");
        TestEnvironment::UseUser(QStringLiteral("bootstrap"));
        QVERIFY(DownloadQueue::Instance());
    }

    void init()
    {
        m_user = QStringLiteral("table%1").arg(++m_users);
        TestEnvironment::UseUser(m_user);
        LessonFixture::Store();
        m_page.reset(new DownloadAllPage);
        m_page->resize(1000, 700);
    }

    void cleanup() { m_page.reset(); }

    void classPages_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QStringList>("rows");

        QStringList page1{QStringLiteral("H41")};
        for (int i = 1; i <= 10; ++i)
            page1 << QStringLiteral("v41-%1").arg(i, 2, 10, QLatin1Char('0'));
        QStringList page2{QStringLiteral("H41")};
        for (int i = 11; i <= 15; ++i)
            page2 << QStringLiteral("v41-%1").arg(i);
        page2.last() += QLatin1Char('*');
        page2 << QStringLiteral("H42");
        for (int i = 1; i <= 5; ++i)
            page2 << QStringLiteral("v42-%1").arg(i, 2, 10, QLatin1Char('0'));
        page2.last() += QLatin1Char('*');
        QStringList page3{QStringLiteral("H42")};
        for (int i = 6; i <= 10; ++i)
            page3 << QStringLiteral("v42-%1").arg(i, 2, 10, QLatin1Char('0'));
        page3.last() += QLatin1Char('*');

        page1.last() += QLatin1Char('*');
        QTest::newRow("page 1: the last row of a page ends its class there") << 1 << 1 << page1;
        QTest::newRow("page 2: two classes, each ending in its last item") << 2 << 2 << page2;
        QTest::newRow("page 3 holds the last five") << 3 << 3 << page3;
        QTest::newRow("page 4 is lowered to 3") << 4 << 3 << page3;
    }

    void classPages()
    {
        QFETCH(int, asked);
        QFETCH(int, shown);
        QFETCH(QStringList, rows);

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
        QTableWidget *table = child<QTableWidget>(m_page.data(), QStringLiteral("tableDownloadAll"));
        auto *header = qobject_cast<LessonsTableName *>(table->cellWidget(0, 1));
        QVERIFY(header);
        QCOMPARE(header->Text(), shown == 3 ? QStringLiteral("第二章 治疗") : QStringLiteral("第一章 诊断"));
        QCOMPARE(header->property("hasnew").toBool(), true);
        QCOMPARE(table->rowHeight(0), 50);
        QCOMPARE(table->rowHeight(1), 32);
        const QVariantMap first = m_page->RowRecords().value(1);
        QCOMPARE(table->item(1, 1)->text(), first.value(QStringLiteral("title")).toString());
        QCOMPARE(table->item(1, 2)->text(), first.value(QStringLiteral("updatetime")).toString().left(10));
    }

    // The class filter shows one child class; clicking the current entry
    // again changes nothing; "-1" hides the bars.
    void filterEntries()
    {
        m_page->SwitchActive(kAll);
        m_page->LessonsClassChanged(QStringLiteral("4"));
        auto *filter = child<DownloadFilterWidget>(m_page.data(), QStringLiteral("widgetFilter"));
        QStringList labels;
        for (QPushButton *entry : filter->Entries())
            labels << entry->text() + (entry->isChecked() ? QStringLiteral("+") : QString());
        QCOMPARE(labels, (QStringList{QStringLiteral("全部+"), QStringLiteral("第一章 诊断"),
                                      QStringLiteral("第二章 治疗")}));

        QSignalSpy spy(filter, &DownloadFilterWidget::filterClicked);
        QTest::mouseClick(filter->Entries().at(2), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_page->ClassId(), QStringLiteral("42"));
        QCOMPARE(child<PagingWidget>(m_page.data(), QStringLiteral("widgetPaging"))->CurrentPage(), 1);
        QCOMPARE(classPageRows(*m_page).first(), QStringLiteral("H42"));
        QCOMPARE(classPageRows(*m_page).size(), 11);

        QTest::mouseClick(filter->Entries().at(2), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QVERIFY(filter->Entries().at(2)->isChecked());
        QVERIFY(!filter->Entries().at(0)->isChecked());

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
        QCOMPARE(classPageRows(*m_page),
                 (QStringList{QStringLiteral("H") + LessonFixture::QuotedClass(), QStringLiteral("vq-1"),
                              QStringLiteral("vq-2*")}));
        QCOMPARE(CountVideosInClass(LessonFixture::QuotedClass(), QString()), 2);
    }

    void sortButtons_data()
    {
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<QString>("firstVideo");

        // Class 41 comes first by identifier unless the direction is descending.
        QTest::newRow("default") << QStringList() << QStringList{"Normal"} << "v41-01";
        QTest::newRow("ascending alone adds download time")
            << QStringList{"buttonSortAsc"} << QStringList{"Asc", "DownloadTime"} << "v41-15";
        QTest::newRow("descending alone adds download time")
            << QStringList{"buttonSortDesc"} << QStringList{"Desc", "DownloadTime"} << "v42-01";
        QTest::newRow("a column alone adds descending")
            << QStringList{"buttonSortUpdateTime"} << QStringList{"Desc", "UpdateTime"} << "v42-10";
        QTest::newRow("watch time descending")
            << QStringList{"buttonSortAscWatchedTime"} << QStringList{"Desc", "AscWatchedTime"} << "v42-10";
        QTest::newRow("ascending then watch time")
            << QStringList{"buttonSortAsc", "buttonSortAscWatchedTime"} << QStringList{"Asc", "AscWatchedTime"}
            << "";
        QTest::newRow("directions exclude each other")
            << QStringList{"buttonSortAsc", "buttonSortDesc"} << QStringList{"Desc", "DownloadTime"} << "v42-01";
        QTest::newRow("columns exclude each other")
            << QStringList{"buttonSortUpdateTime", "buttonSortDownloadTime"} << QStringList{"Desc", "DownloadTime"}
            << "v42-01";
        QTest::newRow("default clears the rest")
            << QStringList{"buttonSortAsc", "buttonSortUpdateTime", "buttonSortNormal"} << QStringList{"Normal"}
            << "v41-01";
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
        m_page->show();
        for (const QString &name : clicks)
            QTest::mouseClick(child<QPushButton>(m_page.data(), name), Qt::LeftButton);
        QCOMPARE(checkedSortButtons(*m_page), checked);
        // (Unwatched videos share an empty watch time, so that order has no one first video.)
        if (!firstVideo.isEmpty())
            QCOMPARE(classPageRows(*m_page).value(1).remove(QLatin1Char('*')), firstVideo);

        // A tab switch puts the default order back.
        m_page->SwitchActive(kFinish);
        QCOMPARE(checkedSortButtons(*m_page), QStringList{"Normal"});
    }

    void orderClause_data()
    {
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<bool>("byDownloadTime");
        QTest::addColumn<bool>("byWatchTime");
        QTest::addColumn<QString>("order");

        QTest::newRow("default") << false << false << false << false << "ClassList.id,VideoList.updatetime";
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
        QCOMPARE(Order(ascending, descending, byDownloadTime, byWatchTime), order);
    }

    void watchFilters_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QStringList>("clicks");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<int>("count");

        // Class 4: 25 videos, 12 watched (even numbers), 8 on the disk (every
        // third), of which 3 watched (multiples of six).
        QTest::newRow("all") << kAll << QStringList() << "" << 25;
        QTest::newRow("watched") << kAll << QStringList{"buttonFilterWatched"} << " and playtime <> 0 " << 12;
        QTest::newRow("unwatched") << kAll << QStringList{"buttonFilterUnwatched"} << " and playtime = 0 " << 13;
        QTest::newRow("one filter at a time")
            << kAll << QStringList{"buttonFilterWatched", "buttonFilterUnwatched"} << " and playtime = 0 " << 13;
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
        const bool watched = child<QPushButton>(m_page.data(), QStringLiteral("buttonFilterWatched"))->isChecked();
        const bool unwatched = child<QPushButton>(m_page.data(), QStringLiteral("buttonFilterUnwatched"))->isChecked();
        QCOMPARE(Condition(tab == kFinish, watched, unwatched), condition);
        QCOMPARE(CountVideosInClass(QStringLiteral("4"), condition), count);

        // The table shows the first page of exactly those videos.
        int rows = 0;
        for (const QString &row : classPageRows(*m_page))
            rows += row.startsWith(QLatin1Char('H')) ? 0 : 1;
        QCOMPARE(rows, qMin(count, 10));
        QTableWidget *table = child<QTableWidget>(m_page.data(), QStringLiteral("tableDownloadAll"));
        QCOMPARE(table->horizontalHeaderItem(3)->text(),
                 tab == kFinish ? QStringLiteral("观看进度") : QStringLiteral("进度"));
    }

    void progressAndOperationCells()
    {
        m_page->SwitchActive(kAll);
        m_page->LessonsClassChanged(QStringLiteral("41"));
        // v41-03: on the disk, unwatched; v41-06: on the disk, 60 of 100 s
        // watched; v41-04: paused at 40 of 1000 bytes, 40 s watched.
        DownloadProgressItem *finished = progressOf(*m_page, QStringLiteral("v41-06"));
        QCOMPARE(finished->CurrentLook(), DownloadProgressItem::Finished);
        QCOMPARE(finished->Value(), 60);
        QVERIFY(!finished->IsSpeedShown());
        LessonsTableOperationItem *play = operationOf(*m_page, QStringLiteral("v41-06"));
        QCOMPARE(child<QPushButton>(play, QStringLiteral("buttonFirst"))->text(), QStringLiteral("观看"));
        QVERIFY(!child<QPushButton>(play, QStringLiteral("buttonIcon"))->isHidden());
        QCOMPARE(child<QPushButton>(play, QStringLiteral("buttonSecond"))->text(), QStringLiteral("删除"));

        DownloadProgressItem *paused = progressOf(*m_page, QStringLiteral("v41-04"));
        QCOMPARE(paused->CurrentLook(), DownloadProgressItem::Paused);
        QCOMPARE(paused->Value(), 40);
        QVERIFY(!paused->IsSpeedShown());
        LessonsTableOperationItem *resume = operationOf(*m_page, QStringLiteral("v41-04"));
        QCOMPARE(child<QPushButton>(resume, QStringLiteral("buttonFirst"))->text(), QStringLiteral("继续"));
        QVERIFY(child<QPushButton>(resume, QStringLiteral("buttonIcon"))->isHidden());
        QCOMPARE(resume->property("pause").toBool(), true);
        QCOMPARE(resume->property("videoId").toString(), QStringLiteral("v41-04"));
    }

    void speedText_data()
    {
        QTest::addColumn<qint64>("speed");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << qint64(0) << "0KB/s";
        QTest::newRow("under 1 KiB") << qint64(1023) << "0KB/s";
        QTest::newRow("1 KiB") << qint64(1024) << "1KB/s";
        QTest::newRow("just under 1 MiB") << qint64(1048575) << "1023KB/s";
        QTest::newRow("1 MiB") << qint64(1048576) << "1.00MB/s";
        QTest::newRow("1.5 MiB") << qint64(1572864) << "1.50MB/s";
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
        QTest::newRow("queued") << 0 << false << "t";
        QTest::newRow("record failed") << 1 << false << "t（获取信息失败）";
        QTest::newRow("fetching") << 2 << false << "t";
        QTest::newRow("seed failed") << 3 << false << "t（获取种子失败）";
        QTest::newRow("downloading") << 4 << false << "t";
        QTest::newRow("download failed") << 5 << false << "t（下载过程出错）";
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
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        putListVideo(QStringLiteral("paused"), 4, true, false);
        putListVideo(QStringLiteral("waiting"), 0, false, true);
        putListVideo(QStringLiteral("finished"), 6, false, false);
        putListVideo(QStringLiteral("running"), 4, false, false);
        putListVideo(QStringLiteral("failed"), 5, true, false);

        m_page->SwitchActive(kList);
        QVERIFY(!child<QWidget>(m_page.data(), QStringLiteral("batchWidget"))->isHidden());
        QVERIFY(child<QWidget>(m_page.data(), QStringLiteral("widgetFilterSort"))->isHidden());
        QCOMPARE(child<QTableWidget>(m_page.data(), QStringLiteral("tableDownloadAll"))->horizontalHeaderItem(3)->text(),
                 QStringLiteral("下载进度"));
        QTRY_VERIFY(!m_page->IsBuilding());
        const QStringList titles = listTitles(*m_page);
        QCOMPARE(titles.mid(0, 2), (QStringList{QStringLiteral("running"), QStringLiteral("waiting（正在排队等待）")}));
        QCOMPARE(QSet<QString>(titles.begin() + 2, titles.end()),
                 (QSet<QString>{QStringLiteral("paused"), QStringLiteral("failed（下载过程出错）")}));
        verifyListMatchesRecords(*m_page);
        QCOMPARE(progressOf(*m_page, QStringLiteral("running"))->CurrentLook(), DownloadProgressItem::Running);
        QCOMPARE(progressOf(*m_page, QStringLiteral("running"))->Value(), 1);
    }

    // An update for a row the timer has not built yet changes its record
    // only; the row shows it once built.
    void updateOfUnbuiltRow()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        for (int i = 0; i < 40; ++i)
            putListVideo(QStringLiteral("d%1").arg(i, 2, 10, QLatin1Char('0')), 4, false, false);
        m_page->show();
        m_page->SwitchActive(kList);
        QVERIFY(m_page->IsBuilding());
        const QString last = QStringLiteral("d39");
        const int row = m_page->RowOfVideo().value(last);
        QVERIFY(row >= m_page->NextBuildRow());
        m_page->UpdateItem(last, QVariantMap{{"downsize", 750}, {"totalsize", 1000}, {"speed", 1048576}});
        QCOMPARE(m_page->RowRecords().value(row).value(QStringLiteral("downsize")).toInt(), 750);
        QTableWidget *table = child<QTableWidget>(m_page.data(), QStringLiteral("tableDownloadAll"));
        QVERIFY(!table->cellWidget(row, 3));

        QTRY_VERIFY(!m_page->IsBuilding());
        // Far below the view, the row has no cells until it is scrolled to.
        QVERIFY(!table->cellWidget(row, 3));
        bringIntoSight(*m_page, last);
        DownloadProgressItem *progress = progressOf(*m_page, last);
        QCOMPARE(progress->Value(), 75);
        QCOMPARE(progress->SpeedLabelText(), QStringLiteral("1.00MB/s"));
        QVERIFY(progress->IsSpeedShown());

        // A built row follows: paused turns the bar grey, hides the speed
        // and offers "继续".
        m_page->UpdateItem(last, QVariantMap{{"pause", true}, {"downsize", 800}});
        QCOMPARE(m_page->RowRecords().value(row).value(QStringLiteral("downsize")).toInt(), 800);
        QTRY_COMPARE(progress->Value(), 80);
        QCOMPARE(progress->CurrentLook(), DownloadProgressItem::Paused);
        QVERIFY(!progress->IsSpeedShown());
        QCOMPARE(child<QPushButton>(operationOf(*m_page, last), QStringLiteral("buttonFirst"))->text(),
                 QStringLiteral("继续"));
        m_page->UpdateItem(last, QVariantMap{{"pause", false}, {"waiting", true}});
        QTRY_COMPARE(progress->CurrentLook(), DownloadProgressItem::Running);
        QCOMPARE(child<QPushButton>(operationOf(*m_page, last), QStringLiteral("buttonFirst"))->text(),
                 QStringLiteral("暂停"));
        QCOMPARE(table->item(row, 1)->text(), QStringLiteral("d39（正在排队等待）"));
    }

    // Rows that come into sight get their cells, whether the list is
    // scrolled or the window grows; rows left far behind give them back.
    void rowsComingIntoSightGetTheirCells()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        for (int i = 0; i < 200; ++i)
            putListVideo(QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0')), 4, false, false);
        m_page->resize(1000, 400);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.data()));
        m_page->SwitchActive(kList);
        QTRY_VERIFY(!m_page->IsBuilding());
        QTableWidget *table = child<QTableWidget>(m_page.data(), QStringLiteral("tableDownloadAll"));
        QVERIFY(table->cellWidget(1, 3));
        QVERIFY(!table->cellWidget(40, 3));

        m_page->resize(1000, 1600);
        QTRY_VERIFY(table->cellWidget(40, 3));
        QVERIFY(!table->cellWidget(199, 3));
        // A check box left far behind keeps its state in the row's record.
        checkBoxOf(table, 2)->click();
        bringIntoSight(*m_page, QStringLiteral("s198"));
        QVERIFY(qobject_cast<QCheckBox *>(table->cellWidget(199, 0)));
        QVERIFY(table->cellWidget(199, 4));
        QVERIFY(!table->cellWidget(2, 0));
        QVERIFY(!table->cellWidget(2, 3));
        QVERIFY(m_page->RowRecords().value(2).value(QStringLiteral("checked")).toBool());
        bringIntoSight(*m_page, QStringLiteral("s001"));
        QVERIFY(checkBoxOf(table, 2)->isChecked());
    }

    // Removing rows while the list builds: later rows move up, the build
    // cursor moves up only for a row already built, and what is built
    // always matches the records.
    void removalShiftsRowsAndCursor()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        for (int i = 0; i < 600; ++i)
            putListVideo(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), 4, false, false);
        m_page->show();
        m_page->SwitchActive(kList);

        // Not built yet: nothing to take from the table, the cursor stays.
        const QString unbuilt = QStringLiteral("r500");
        const int cursor = m_page->NextBuildRow();
        const int unbuiltRow = m_page->RowOfVideo().value(unbuilt);
        QVERIFY(unbuiltRow > cursor);
        const QString after = m_page->RowRecords().value(unbuiltRow + 1).value("id").toString();
        m_page->DeleteItem(unbuilt);
        QCOMPARE(m_page->NextBuildRow(), cursor);
        QVERIFY(!m_page->RowOfVideo().contains(unbuilt));
        QCOMPARE(m_page->RowOfVideo().value(after), unbuiltRow);
        QCOMPARE(m_page->RowRecords().size(), 599);

        QTRY_VERIFY(m_page->IsBuilding() && m_page->NextBuildRow() > 20);
        const int built = m_page->NextBuildRow();
        const QString early = m_page->RowRecords().value(5).value("id").toString();
        const QString next = m_page->RowRecords().value(6).value("id").toString();
        m_page->DeleteItem(early);
        QCOMPARE(m_page->NextBuildRow(), built - 1);
        QCOMPARE(m_page->RowOfVideo().value(next), 5);
        QTableWidget *table = child<QTableWidget>(m_page.data(), QStringLiteral("tableDownloadAll"));
        QCOMPARE(table->item(5, 1)->text(), next);

        QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsBuilding(), 60000);
        QCOMPARE(m_page->RowRecords().size(), 598);
        verifyListMatchesRecords(*m_page);

        // Finishing a download takes its row away too.
        const QString done = m_page->RowRecords().value(1).value("id").toString();
        m_page->UpdateItem(done, QVariantMap{{"status", 6}});
        QVERIFY(!m_page->RowOfVideo().contains(done));
        verifyListMatchesRecords(*m_page);
    }

    // A video added to the queue while the list shows brings a new list.
    void queuedVideoRebuildsList()
    {
        TestEnvironment::UseUser(m_user + QStringLiteral("list"));
        putListVideo(QStringLiteral("a"), 4, false, false);
        m_page->SwitchActive(kList);
        QTRY_VERIFY(!m_page->IsBuilding());
        putListVideo(QStringLiteral("b"), 0, false, false);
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
        for (int i = 1; i <= 6; ++i)
            putListVideo(QStringLiteral("b%1").arg(i), 0, true, false);
        m_page->show();
        m_page->SwitchActive(kList);
        QTRY_VERIFY(!m_page->IsBuilding());
        QTableWidget *table = child<QTableWidget>(m_page.data(), QStringLiteral("tableDownloadAll"));
        QStringList picked;
        for (int row : {2, 4, 5}) {
            QCheckBox *box = checkBoxOf(table, row);
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, box->rect().center());
            QVERIFY(m_page->RowRecords().value(row).value("checked").toBool());
            picked << box->property("id").toString();
        }

        DownloadQueue *queue = DownloadQueue::Instance();
        QSignalSpy updates(queue, &DownloadQueue::updateItem);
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
        QCOMPARE(removed, (QStringList{picked.at(2), picked.at(1), picked.at(0)}));
        QCOMPARE(m_page->RowRecords().size(), 3);
        verifyListMatchesRecords(*m_page);
        QVariantList left;
        SelectVideos(QString(), {QStringLiteral("id")}, left);
        QCOMPARE(left.size(), 3);

        // Select all and clear reach built boxes and records alike.
        QTest::mouseClick(child<QCheckBox>(m_page.data(), QStringLiteral("checkBoxAll")), Qt::LeftButton);
        for (int row = 1; row <= 3; ++row) {
            QVERIFY(m_page->RowRecords().value(row).value("checked").toBool());
            QVERIFY(checkBoxOf(table, row)->isChecked());
        }
        m_page->ClearChecked();
        QVERIFY(!child<QCheckBox>(m_page.data(), QStringLiteral("checkBoxAll"))->isChecked());
        for (int row = 1; row <= 3; ++row)
            QVERIFY(!checkBoxOf(table, row)->isChecked());

        // Start: the queue is asked in row order (the first three directly).
        m_page->SelectAllClicked();
        QTest::mouseClick(child<QCheckBox>(m_page.data(), QStringLiteral("checkBoxAll")), Qt::LeftButton);
        updates.clear();
        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonStart")), Qt::LeftButton);
        QStringList started;
        for (const QList<QVariant> &arguments : updates) {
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
        putListVideo(QStringLiteral("p1"), 4, false, false);
        putListVideo(QStringLiteral("p2"), 4, false, false);
        m_page->show();
        m_page->SwitchActive(kList);
        QTRY_VERIFY(!m_page->IsBuilding());
        QPushButton *first = child<QPushButton>(operationOf(*m_page, QStringLiteral("p1")), QStringLiteral("buttonFirst"));
        QCOMPARE(first->text(), QStringLiteral("暂停"));
        QTest::mouseClick(first, Qt::LeftButton);
        QTRY_COMPARE(first->text(), QStringLiteral("继续"));
        QCOMPARE(progressOf(*m_page, QStringLiteral("p1"))->CurrentLook(), DownloadProgressItem::Paused);

        QTest::mouseClick(child<QPushButton>(operationOf(*m_page, QStringLiteral("p2")), QStringLiteral("buttonSecond")),
                          Qt::LeftButton);
        QVERIFY(!m_page->RowOfVideo().contains(QStringLiteral("p2")));
        QVariantList left;
        SelectVideos(QString(), {QStringLiteral("id")}, left);
        QCOMPARE(left.size(), 1);
        verifyListMatchesRecords(*m_page);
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

        for (const char *button : {"buttonFirst", "buttonIcon"}) {
            player.calls.clear();
            mainWindow.calls.clear();
            QTest::mouseClick(child<QPushButton>(operationOf(*m_page, QStringLiteral("v41-03")), QLatin1String(button)),
                              Qt::LeftButton);
            QTRY_COMPARE(player.calls, QStringList{QStringLiteral("PlayVideo v41-03")});
            QTRY_COMPARE(mainWindow.calls, QStringList{QStringLiteral("SwitchPage player")});
        }

        QTest::mouseClick(child<QPushButton>(operationOf(*m_page, QStringLiteral("v41-03")), QStringLiteral("buttonSecond")),
                          Qt::LeftButton);
        QVERIFY(!m_page->RowOfVideo().contains(QStringLiteral("v41-03")));
        QCOMPARE(CountVideosInClass(QStringLiteral("41"), QString()), 14);
        QCOMPARE(m_page->RowOfVideo().size(), 10);
        SetMainWidget(nullptr);
    }

    // Also the first time the page shows: it was sized while hidden, as in
    // the user centre's stack of pages, and the table's inner width is only
    // known once the table itself has taken its size.
    void columnWidthsFollowTheWidth()
    {
        m_page->SwitchActive(kAll);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.data()));
        QTableWidget *table = child<QTableWidget>(m_page.data(), QStringLiteral("tableDownloadAll"));
        const int percents[] = {9, 40, 13, 19, 19};
        for (int width : {0, 1000, 777}) {
            if (width > 0) {
                m_page->resize(width, 600);
                QTRY_COMPARE(m_page->width(), width);
            }
            const int viewport = table->viewport()->width();
            QVERIFY(viewport > m_page->width() - 40);
            for (int column = 0; column < 5; ++column)
                QCOMPARE(table->columnWidth(column), viewport * percents[column] / 100);
        }
        QCOMPARE(table->horizontalHeader()->sectionResizeMode(1), QHeaderView::Fixed);
    }

private:
    TestEnvironment m_env;
    QScopedPointer<DownloadAllPage> m_page;
    QString m_user;
    int m_users = 0;
};

QTEST_MAIN(TestDownloadTable)
#include "tst_downloadtable.moc"
