/*
 * Tests the download page against the lesson fixture. Each test runs as a new user (page1, page2,
 * ...), so remembered tabs and sub-classes never carry over. init() stores the fixture before it
 * builds and shows the page, and cleanup() destroys the page before it clears the main widget. The
 * server address is a local one, so nothing is fetched. Counts come from the fixture: 28 videos, 9
 * finished and 19 still on the download list.
 */
#include "LessonFixture.h"
#include "RecordingPages.h"
#include "TableCells.h"

#include "core/AppValues.h"
#include "shell/MainWidgetPointer.h"
#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "download/VideoRowBatch.h"
#include "downloadview/DownloadAllPage.h"
#include "downloadview/DownloadListBuilder.h"
#include "downloadview/DownloadPage.h"
#include "downloadview/LessonsDirWidget.h"
#include "downloadview/DownloadTableModel.h"
#include "downloadview/DownloadTableView.h"
#include "shell/MenuButton.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/VideoRecords.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopedPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QtTest>

namespace {
// Returns the all, finished and list tabs in that order, each with "+" added when its button is
// checked.
QStringList tabTexts(DownloadPage &page)
{
    QStringList texts;
    for (const char *name : {"buttonDownloadAll", "buttonDownloadFinish", "buttonDownloadList"}) {
        auto *button = child<QPushButton>(&page, QLatin1String(name));
        texts << button->text() + (button->isChecked() ? QStringLiteral("+") : QString());
    }
    return texts;
}

LessonsDirWidget *directoryOf(DownloadPage &page)
{
    return child<LessonsDirWidget>(&page, QStringLiteral("widgetLessonsDir"));
}

DownloadAllPage *tableOf(DownloadPage &page)
{
    return child<DownloadAllPage>(&page, QStringLiteral("pageDownloadAll"));
}

// Sub-class buttons as "<text>" with "+" when checked and "•" with a red dot.
QStringList subClasses(DownloadPage &page)
{
    QStringList buttons;
    for (QPushButton *button : directoryOf(page)->SubClassButtons())
        buttons << button->text() + (button->isChecked() ? QStringLiteral("+") : QString())
                       + (button->property("hasnew").toBool() ? QStringLiteral("•") : QString());
    return buttons;
}

// QDesktopServices hands "file" URLs to this slot while it is registered, so the open-folder
// action can be checked without opening a file browser.
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void openUrl(const QUrl &url) { urls << url; }
};
} // namespace

class TestDownloadPage : public QObject
{
    Q_OBJECT

private slots:
    // The queue singleton is created once for the whole run, under a user that no test uses.
    void initTestCase()
    {
        qputenv("VANTRO_SERVER", "http://127.0.0.1:9/");
        TestEnvironment::UseUser(QStringLiteral("bootstrap"));
        QVERIFY(DownloadQueue::Instance());
    }

    // A new user per test starts from empty settings and records. The fixture is stored before the
    // page is built, so the page opens on it.
    void init()
    {
        TestEnvironment::UseUser(QStringLiteral("page%1").arg(++m_users));
        InitDefaultSettings();
        LessonFixture::Store();
        m_page.reset(new DownloadPage);
        m_page->resize(1200, 700);
        m_page->show();
    }

    // The page goes first, and the main widget is cleared after it, because actionButtons
    // registers a RecordingPage on its own stack as the main widget.
    void cleanup()
    {
        m_page.reset();
        SetMainWidget(nullptr);
    }

    // A student with no stored sub-class sees the lesson of the first stored
    // video with its sub-class chosen, and the counts on the tabs.
    void opensOnFirstStoredVideo()
    {
        QCOMPARE(FindPage(QStringLiteral("download")), m_page.data());
        QCOMPARE(FindPage(QStringLiteral("lessonsdir")), directoryOf(*m_page));
        // 28 = 15 + 10 + 2 + 1. Of these, 9 are finished (5 in leaf 41, 3 in leaf 42, plus vq-1),
        // leaving 28 - 9 = 19 on the list.
        QCOMPARE(tabTexts(*m_page), (QStringList{QStringLiteral("本地课程（28）+"), QStringLiteral("已下载（9）"),
                                                 QStringLiteral("下载列表（19）")}));
        QCOMPARE(directoryOf(*m_page)->CurrentLesson(), QStringLiteral("1"));
        // 慢阻肺 counts the 25 videos of its leaves 41 and 42, and it is checked because it holds the
        // first stored video.
        QCOMPARE(subClasses(*m_page), (QStringList{QStringLiteral("慢阻肺(25)+•"), QStringLiteral("引号'课程\"(2)•")}));
        QCOMPARE(tableOf(*m_page)->ClassId(), QStringLiteral("4"));
        // The table lists 10 rows, while the class holds 25 videos.
        QCOMPARE(tableOf(*m_page)->RowOfVideo().size(), 10);

        QStringList labels;
        for (QLabel *label : child<QWidget>(directoryOf(*m_page), QStringLiteral("scrollLessonsDir"))->findChildren<QLabel *>())
            labels << label->text();
        // The directory shows the lesson and the level-3 group, but not the level-2 node "2".
        QCOMPARE(labels, (QStringList{QStringLiteral("内科学"), QStringLiteral("呼吸系统")}));
    }

    void tabs()
    {
        // The chosen tab is kept in the user value "currentDownloadTab".
        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonDownloadFinish")), Qt::LeftButton);
        QCOMPARE(UserValue(QStringLiteral("currentDownloadTab")).toString(), QStringLiteral("buttonDownloadFinish"));
        QCOMPARE(tabTexts(*m_page).at(1), QStringLiteral("已下载（9）+"));
        QVERIFY(directoryOf(*m_page)->FinishedOnly());
        // Only finished videos count on the downloaded tab.
        QCOMPARE(subClasses(*m_page), (QStringList{QStringLiteral("慢阻肺(8)+•"), QStringLiteral("引号'课程\"(1)•")}));
        QCOMPARE(tableOf(*m_page)->RowOfVideo().size(), 8);

        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonDownloadList")), Qt::LeftButton);
        // The list tab hides the directory and lists every unfinished video of every class. The
        // rows are built over time, which is why the checks retry.
        QVERIFY(directoryOf(*m_page)->isHidden());
        QCOMPARE(tableOf(*m_page)->CurrentTab(), QStringLiteral("buttonDownloadList"));
        QTRY_COMPARE(tableOf(*m_page)->RowRecords().size(), 19);
        QTRY_VERIFY(!tableOf(*m_page)->IsBuilding());
        QVERIFY(child<QWidget>(m_page.data(), QStringLiteral("widgetFilterSort"))->isHidden());
        QVERIFY(child<QWidget>(m_page.data(), QStringLiteral("widgetPaging"))->isHidden());

        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonDownloadAll")), Qt::LeftButton);
        QVERIFY(!directoryOf(*m_page)->isHidden());
        // Back on the all tab, the full count of 25 returns and 慢阻肺 is still checked.
        QCOMPARE(subClasses(*m_page).first(), QStringLiteral("慢阻肺(25)+•"));
    }

    void switchPageNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("tab");
        // Each row starts from downfinish. The names "download" (the page's own registry name) and
        // "" are not tabs, so with them the finished tab stays chosen.
        QTest::newRow("downfinish") << "downfinish" << "buttonDownloadFinish";
        QTest::newRow("downlist") << "downlist" << "buttonDownloadList";
        QTest::newRow("downall") << "downall" << "buttonDownloadAll";
        QTest::newRow("unknown name changes nothing") << "download" << "buttonDownloadFinish";
        QTest::newRow("empty name changes nothing") << "" << "buttonDownloadFinish";
    }

    void switchPageNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, tab);
        m_page->SwitchPage(QStringLiteral("downfinish"));
        m_page->SwitchPage(name);
        QCOMPARE(tableOf(*m_page)->CurrentTab(), tab);
        QVERIFY(child<QPushButton>(m_page.data(), tab)->isChecked());
        // Switching must leave exactly one of the three tab buttons checked.
        int checked = 0;
        for (const char *button : {"buttonDownloadAll", "buttonDownloadFinish", "buttonDownloadList"})
            checked += child<QPushButton>(m_page.data(), QLatin1String(button))->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
    }

    // The chosen sub-class is remembered and opens with its lesson next time.
    void remembersTheSubClass()
    {
        // The second sub-class button belongs to the quoted class. Its id has to survive the user
        // store and come back equal.
        QPushButton *quoted = directoryOf(*m_page)->SubClassButtons().at(1);
        QTest::mouseClick(quoted, Qt::LeftButton);
        QCOMPARE(UserValue(QStringLiteral("currentSubClass")).toString(), LessonFixture::QuotedClass());
        QCOMPARE(tableOf(*m_page)->ClassId(), LessonFixture::QuotedClass());
        QCOMPARE(subClasses(*m_page), (QStringList{QStringLiteral("慢阻肺(25)•"), QStringLiteral("引号'课程\"(2)+•")}));

        // The new page is never shown; it picks lesson "8" just from the stored sub-class "83"
        // under it.
        SetUserValue(QStringLiteral("currentSubClass"), QStringLiteral("83"));
        m_page.reset(new DownloadPage);
        QCOMPARE(directoryOf(*m_page)->CurrentLesson(), QStringLiteral("8"));
        // 手术器械 holds only v831-01, which is unfinished.
        QCOMPARE(subClasses(*m_page), QStringList{QStringLiteral("手术器械(1)+•")});
        QCOMPARE(tableOf(*m_page)->ClassId(), QStringLiteral("83"));
    }

    void lessonMenu()
    {
        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonOther")), Qt::LeftButton);
        // The menu counts the two lessons whose parent is "0".
        QCOMPARE(child<QPushButton>(m_page.data(), QStringLiteral("buttonOther"))->text(), QStringLiteral("交费课程（2）"));
        QVERIFY(!child<QWidget>(m_page.data(), QStringLiteral("frameOther"))->isHidden());
        const QList<MenuButton *> entries = directoryOf(*m_page)->LessonEntries();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0)->Title(), QStringLiteral("内科学"));
        QVERIFY(entries.at(0)->IsSelected());
        QVERIFY(entries.at(0)->IsRedPointShown());

        // Choosing lesson 8 from the menu closes it and leaves its sub-class unchecked until it is
        // clicked. This differs from a remembered sub-class, which opens checked.
        QTest::mouseClick(entries.at(1), Qt::LeftButton);
        QVERIFY(child<QWidget>(m_page.data(), QStringLiteral("frameOther"))->isHidden());
        QCOMPARE(directoryOf(*m_page)->CurrentLesson(), QStringLiteral("8"));
        QCOMPARE(subClasses(*m_page), QStringList{QStringLiteral("手术器械(1)•")});
        QTest::mouseClick(directoryOf(*m_page)->SubClassButtons().first(), Qt::LeftButton);
        QCOMPARE(tableOf(*m_page)->ClassId(), QStringLiteral("83"));
    }

    // Playing from the downloaded tab refreshes the red dots of classes
    // that no longer hold anything unwatched, in the table and the directory.
    void playingClearsRedDots()
    {
        // The page registered as "player" only records the calls made to it. The test waits for
        // PlayVideo with QTRY, so the call may arrive after the click returns.
        RecordingPage player;
        RegisterPage(QStringLiteral("player"), &player);
        m_page->SwitchPage(QStringLiteral("downfinish"));
        // The playtime is set on these two videos before the click. Only v41-03 is then played
        // from its row.
        UpdateVideo(QStringLiteral("v41-01"), {{QStringLiteral("playtime"), 5}}, false);
        UpdateVideo(QStringLiteral("v42-01"), {{QStringLiteral("playtime"), 5}}, false);
        DownloadAllPage *table = tableOf(*m_page);
        QVERIFY(TableCells::OperationCell(table, QStringLiteral("v41-03")).Click(QStringLiteral("buttonFirst")));
        QTRY_COMPARE(player.calls, QStringList{QStringLiteral("PlayVideo v41-03")});
        QCOMPARE(subClasses(*m_page), (QStringList{QStringLiteral("慢阻肺(8)+"), QStringLiteral("引号'课程\"(1)•")}));
        // Row 0's number column reports no red dot once playing has refreshed the table.
        QCOMPARE(TableCells::Cell(table, 0, 1).data(DownloadTableModel::HasNewRole).toBool(), false);
    }

    // A download that finishes leaves the list and the counts follow.
    void finishedDownloadRecounts()
    {
        // The store is given status 6 first, and then the queue's updateItem signal is emitted by
        // hand, so whatever reacts to it reads the new status.
        m_page->SwitchPage(QStringLiteral("downlist"));
        QTRY_VERIFY(!tableOf(*m_page)->IsBuilding());
        UpdateVideo(QStringLiteral("v41-01"), {{QStringLiteral("status"), 6}}, false);
        emit DownloadQueue::Instance()->updateItem(QStringLiteral("v41-01"), QVariantMap{{QStringLiteral("status"), 6}});
        // These checks run without retrying: the row is gone as soon as emit returns. The list
        // drops from 19 to 18 and the finished count rises from 9 to 10.
        QCOMPARE(tableOf(*m_page)->RowRecords().size(), 18);
        QVERIFY(!tableOf(*m_page)->RowOfVideo().contains(QStringLiteral("v41-01")));
        QCOMPARE(tabTexts(*m_page), (QStringList{QStringLiteral("本地课程（28）"), QStringLiteral("已下载（10）"),
                                                 QStringLiteral("下载列表（18）+")}));
    }

    // A store larger than the GUI thread counts in a frame has its tab
    // numbers counted on a worker: they follow a finished download, a
    // deletion and a burst of finished downloads, and end as the store's.
    void tabNumbersOfALargeStore()
    {
        // The extra records go past DownloadListBuilder::kReadAtOnce, which puts the store above
        // the size this test's comment says is counted on a worker. Indexes divisible by 4 get
        // status 6 and the rest get status 4. Finished extras number (extra + 3) / 4: for extra 5,
        // i = 0 and 4 give 2 = 8 / 4.
        const int extra = DownloadListBuilder::kReadAtOnce + 100;
        auto id = [](int i) { return QStringLiteral("big%1").arg(i, 4, 10, QLatin1Char('0')); };
        {
            // The batch is committed and goes out of scope before the page recounts.
            VideoRowBatch batch;
            for (int i = 0; i < extra; ++i)
                batch.Save(id(i), LessonFixture::Video(QStringLiteral("41"), 1, i % 4 == 0 ? 6 : 4, 0), true);
            QVERIFY(batch.Commit());
        }
        int total = 28 + extra;
        int finished = 9 + (extra + 3) / 4;
        auto numbers = [this] {
            QStringList texts;
            for (const char *name : {"buttonDownloadAll", "buttonDownloadFinish", "buttonDownloadList"})
                texts << child<QPushButton>(m_page.data(), QLatin1String(name))->text();
            return texts;
        };
        auto expected = [&] {
            return QStringList{QStringLiteral("本地课程（%1）").arg(total), QStringLiteral("已下载（%1）").arg(finished),
                               QStringLiteral("下载列表（%1）").arg(total - finished)};
        };
        // The fixture's videos were counted when the page first showed.
        m_page->RefreshTabNum();
        // The counts are produced by a worker, so the check retries for up to 30 seconds until
        // they match.
        QTRY_COMPARE_WITH_TIMEOUT(numbers(), expected(), 30000);
        m_page->SwitchPage(QStringLiteral("downlist"));
        QTRY_VERIFY_WITH_TIMEOUT(!tableOf(*m_page)->IsBuilding(), 30000);

        DownloadQueue *queue = DownloadQueue::Instance();
        auto finish = [queue](const QString &videoId) {
            UpdateVideo(videoId, {{QStringLiteral("status"), 6}}, false);
            emit queue->updateItem(videoId, QVariantMap{{QStringLiteral("status"), 6}});
        };
        // id(1) has status 4 (1 % 4 is not 0), so finishing it moves it from the list to the
        // finished count and removes its row at once.
        finish(id(1));
        ++finished;
        QVERIFY(!tableOf(*m_page)->RowOfVideo().contains(id(1)));
        QTRY_COMPARE_WITH_TIMEOUT(numbers(), expected(), 30000);

        // id(2) is also unfinished, so deleting it lowers both the total and the list count.
        queue->DeleteTask(id(2), nullptr, true, QString());
        --total;
        QVERIFY(!tableOf(*m_page)->RowOfVideo().contains(id(2)));
        QTRY_COMPARE_WITH_TIMEOUT(numbers(), expected(), 30000);

        // Five in one turn: the counts asked for meanwhile come after the
        // one under way, and the last is the store's.
        for (int i : {5, 6, 7, 9, 10}) // not yet downloaded ones
            finish(id(i));
        // None of 5, 6, 7, 9 and 10 is divisible by 4, so each of the five adds one finished
        // video.
        finished += 5;
        // The test waits for the worker to stop. The compare after it does not retry, so the last
        // count must equal the store's.
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->IsCountingTabs(), 30000);
        QCOMPARE(numbers(), expected());
        QCOMPARE(tableOf(*m_page)->RowRecords().size(), total - finished);
    }

    // The directory's counts follow the queue while it shows: a download
    // that finishes counts on the downloaded tab at once, a video whose
    // record arrives or that is deleted on the all tab.
    void directoryCountsFollowTheQueue()
    {
        DownloadQueue *queue = DownloadQueue::Instance();
        m_page->SwitchPage(QStringLiteral("downfinish"));
        // On the finished tab, 慢阻肺 starts at 8 and should reach 9 once v41-01 is reported as
        // status 6.
        QCOMPARE(subClasses(*m_page).first(), QStringLiteral("慢阻肺(8)+•"));
        UpdateVideo(QStringLiteral("v41-01"), {{QStringLiteral("status"), 6}}, false);
        emit queue->updateItem(QStringLiteral("v41-01"), QVariantMap{{QStringLiteral("status"), 6}});
        QTRY_COMPARE(subClasses(*m_page).first(), QStringLiteral("慢阻肺(9)+•"));

        m_page->SwitchPage(QStringLiteral("downall"));
        QCOMPARE(subClasses(*m_page).first(), QStringLiteral("慢阻肺(25)+•"));
        queue->DeleteTask(QStringLiteral("v41-02"), nullptr, true, QString());
        // On the all tab, deleting v41-02 takes 25 down to 24.
        QTRY_COMPARE(subClasses(*m_page).first(), QStringLiteral("慢阻肺(24)+•"));

        // A video queued from the catalogue belongs to its class once its
        // record is in.
        const QVariantMap record{{QStringLiteral("classid"), QStringLiteral("42")},
                                 {QStringLiteral("title"), QStringLiteral("新课件")},
                                 {QStringLiteral("status"), 2}};
        // The new record's classid is "42", a leaf of 慢阻肺, so the count goes back to 25 once the
        // record is stored and announced.
        UpdateVideo(QStringLiteral("v42-new"), record, true);
        emit queue->updateItem(QStringLiteral("v42-new"), record);
        QTRY_COMPARE(subClasses(*m_page).first(), QStringLiteral("慢阻肺(25)+•"));
    }

    // A student with nothing local yet: the table's header row keeps its
    // height, its titles and its column widths on every tab, from the first
    // time the page shows.
    void emptyStudentSeesTheHeader()
    {
        // The page is destroyed before the user changes. The new user gets no fixture, so the new
        // page starts with no records at all.
        m_page.reset();
        TestEnvironment::UseUser(QStringLiteral("page%1").arg(++m_users));
        InitDefaultSettings();
        m_page.reset(new DownloadPage);
        m_page->resize(1200, 700);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.data()));
        DownloadTableView *table = TableCells::Table(m_page.data());
        for (const char *tab : {"downall", "downfinish", "downlist", "downall"}) {
            m_page->SwitchPage(QLatin1String(tab));
            QTRY_VERIFY(!tableOf(*m_page)->IsBuilding());
            // Processing events for a short time lets the layout settle before the header is
            // measured.
            QTest::qWait(20);
            QHeaderView *header = table->horizontalHeader();
            QVERIFY2(header->isVisible(), tab);
            // The header must be at least 30 pixels high and never below its own size hint, even
            // with no rows.
            QVERIFY2(header->height() >= 30 && header->height() >= header->sizeHint().height(),
                     qPrintable(QStringLiteral("%1: header %2 of %3, table %4")
                                    .arg(QLatin1String(tab)).arg(header->height())
                                    .arg(header->sizeHint().height()).arg(table->height())));
            QVERIFY2(table->height() >= header->height(), tab);
            QCOMPARE(TableCells::HeaderText(m_page.data(), 1), QStringLiteral("课件名称"));
            // Column 1 takes 40 percent of the viewport, with integer division: a viewport 1001
            // wide gives 400.
            QCOMPARE(table->columnWidth(1), table->viewport()->width() * 40 / 100);
        }
    }

    void actionButtons()
    {
        // This RecordingPage serves as the main window, and the test expects the all-lessons
        // button to ask it to switch to the "lessons" page.
        RecordingPage mainWindow;
        SetMainWidget(&mainWindow);
        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonAllLessons")), Qt::LeftButton);
        QTRY_COMPARE(mainWindow.calls, QStringList{QStringLiteral("SwitchPage lessons")});

        UrlRecorder recorder;
        // The handler is registered only around the click. The cache path has a space and
        // non-ASCII characters, and it must reach the handler as the URL QUrl::fromLocalFile makes
        // of it.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "openUrl");
        SetAppValue(QStringLiteral("settings_cachepath"), QStringLiteral("/srv/课件 videos/"));
        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonOpenFolder")), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(recorder.urls, QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/srv/课件 videos/"))});

        QString shownTab;
        // The zero timer fires from the event loop that runs while the settings dialog is modal.
        // It records the stacked widget's current page and rejects the dialog so that the click
        // returns. With no modal widget, shownTab stays empty and the compare fails.
        QTimer::singleShot(0, [&shownTab] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                return;
            shownTab = child<QStackedWidget>(dialog, QStringLiteral("switchWidget"))->currentWidget()->objectName();
            qobject_cast<QDialog *>(dialog)->reject();
        });
        QTest::mouseClick(child<QPushButton>(m_page.data(), QStringLiteral("buttonDownloadSettings")), Qt::LeftButton);
        QCOMPARE(shownTab, QStringLiteral("pageDownload"));
    }

private:
    TestEnvironment m_env;
    QScopedPointer<DownloadPage> m_page;
    // This counter gives each test, and the empty-student test's second switch, a user name not
    // used before in the run.
    int m_users = 0;
};

QTEST_MAIN(TestDownloadPage)
#include "tst_downloadpage.moc"
