/*
 * Checks PlayerListWidget, the play list beside the player page, against a store seeded for a
 * fresh user in each test. Recorder widgets stand in for the main window and the registered pages,
 * and each logs its invokable calls as "name.Method(arg)" into one shared list that tests compare
 * after clicking or double-clicking. Other cases read the tree built from the stored classes and
 * videos, the current-video selection, the caption and return texts, and the list's geometry when
 * collapsed and expanded. initTestCase registers the "player" page and the main widget that every
 * list is built against.
 */
#include "core/AppValues.h"
#include "shell/MainWidgetPointer.h"
#include "core/PageRegistry.h"
#include "player/PlayerListWidget.h"
#include "store/ClassRecords.h"
#include "store/VideoRecords.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QScopedPointer>
#include <QTreeWidget>
#include <QtTest>

namespace {
// Records what the play list asks of the main window and the pages.
class Recorder : public QWidget
{
    Q_OBJECT
public:
    // The log is not owned; every Recorder in a test writes into m_log, so the combined order of
    // calls across widgets can be checked.
    explicit Recorder(const QString &name, QStringList *log, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_name(name)
        , m_log(log)
    {
    }
    Q_INVOKABLE void SwitchPage(const QString &name) { *m_log << m_name + ".SwitchPage(" + name + ")"; }
    Q_INVOKABLE void ParseParam(const QString &param) { *m_log << m_name + ".ParseParam(" + param + ")"; }
    Q_INVOKABLE void PlayVideo(const QString &id) { *m_log << m_name + ".PlayVideo(" + id + ")"; }

private:
    QString m_name;
    QStringList *m_log;
};

QJsonObject classNode(const QString &id, const QString &title)
{
    // TP_TYPE becomes the class row's text, and TP_ID matches the classid of its videos; the other
    // three fields are the same for every class.
    return {{QStringLiteral("TP_ID"), id},
            {QStringLiteral("TP_TYPE"), title},
            {QStringLiteral("FTP_ID"), QStringLiteral("0")},
            {QStringLiteral("Tp_Name"), 1},
            {QStringLiteral("TP_IsComplete"), true}};
}

void addVideo(const QString &id, const QString &classId, int status, const QString &watchTime)
{
    // Title and path come from the ids, e.g. addVideo("102", "10", ...) gives "Lesson 102" and
    // "10/102.mp4", both checked later.
    UpdateVideo(id,
                {{QStringLiteral("classid"), classId},
                 {QStringLiteral("title"), QStringLiteral("Lesson ") + id},
                 {QStringLiteral("status"), status},
                 {QStringLiteral("videopath"), classId + QStringLiteral("/") + id + QStringLiteral(".mp4")},
                 {QStringLiteral("watchtime"), watchTime}},
                true);
}

// First-column texts of the direct children, in tree order.
QStringList texts(QTreeWidgetItem *parent)
{
    QStringList list;
    for (int i = 0; i < parent->childCount(); ++i)
        list << parent->child(i)->text(0);
    return list;
}
} // namespace

class TestPlayerList : public QObject
{
    Q_OBJECT
private:
    QScopedPointer<TestEnvironment> m_env;
    // Counter for useFreshUser; it only grows, so no two tests share a user.
    int m_user = 0;
    QStringList m_log;
    QScopedPointer<Recorder> m_main;
    // Registered as "player"; every list under test is its child and aligns to its geometry.
    Recorder *m_page = nullptr;

    // Called from init, so each test starts with an empty store under list1, list2 and so on.
    void useFreshUser() { TestEnvironment::UseUser(QStringLiteral("list%1").arg(++m_user)); }

    // Anatomy (10): two finished lessons and one downloading; Physiology (20):
    // only a downloading one, watched last; Pharmacology (30): one finished,
    // watched first.
    void fillStore()
    {
        SaveClassList(QJsonArray{classNode("10", "Anatomy"), classNode("20", "Physiology"),
                                 classNode("30", "Pharmacology")});
        // Lesson 101 carries Anatomy's latest watch time, which places Anatomy between the other
        // two classes.
        addVideo("101", "10", 6, "2026-01-03T10:00:00");
        addVideo("102", "10", 6, "2026-01-02T10:00:00");
        addVideo("103", "10", 2, "2026-01-02T11:00:00");
        addVideo("201", "20", 2, "2026-01-05T10:00:00");
        addVideo("301", "30", 6, "2026-01-01T10:00:00");
    }

private slots:
    void initTestCase()
    {
        m_env.reset(new TestEnvironment);
        m_main.reset(new Recorder(QStringLiteral("main"), &m_log));
        m_main->resize(900, 600);
        m_page = new Recorder(QStringLiteral("player"), &m_log, m_main.data());
        // Offset 50 from the top, so the page's global origin differs from the main window's;
        // collapseKeepsTheStripAgainstTheEdge restores this geometry.
        m_page->setGeometry(0, 50, 900, 550);
        RegisterPage(QStringLiteral("player"), m_page);
        SetMainWidget(m_main.data());
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.data()));
    }

    void cleanupTestCase()
    {
        // Cleared before m_main is deleted, so the global pointer never outlives it.
        SetMainWidget(nullptr);
        m_main.reset();
    }

    void init()
    {
        useFreshUser();
        m_log.clear();
    }

    void emptyListKeepsCaptionAndReturn()
    {
        PlayerListWidget list(m_page);
        // Constructing the list registers it as the "playerlist" page.
        QCOMPARE(FindPage(QStringLiteral("playerlist")), &list);
        // A fresh user has no classes, so the tree is empty while the caption and return button
        // keep their texts.
        QCOMPARE(child<QTreeWidget>(&list, "treeLocalList")->topLevelItemCount(), 0);
        QCOMPARE(child<QLabel>(&list, "label")->text(), QStringLiteral("播放列表"));
        QCOMPARE(child<QAbstractButton>(&list, "buttonReturn")->text(), QStringLiteral("返回下载列表"));
    }

    void recentClassesWithTheirFinishedVideos()
    {
        fillStore();
        PlayerListWidget list(m_page);
        // Set before RefreshList, which is when the selection is taken from it.
        list.SetCurrentVideoId(QStringLiteral("102"));
        list.RefreshList();
        QTreeWidget *tree = child<QTreeWidget>(&list, "treeLocalList");
        QCOMPARE(tree->topLevelItemCount(), 3);
        QTreeWidgetItem *physiology = tree->topLevelItem(0);
        QTreeWidgetItem *anatomy = tree->topLevelItem(1);
        QTreeWidgetItem *pharmacology = tree->topLevelItem(2);
        QCOMPARE(physiology->text(0), QStringLiteral("Physiology"));
        QCOMPARE(anatomy->text(0), QStringLiteral("Anatomy"));
        QCOMPARE(pharmacology->text(0), QStringLiteral("Pharmacology"));
        // A class with nothing finished is still listed, without children.
        QCOMPARE(physiology->childCount(), 0);
        QCOMPARE(texts(anatomy), (QStringList{"Lesson 101", "Lesson 102"}));
        QCOMPARE(texts(pharmacology), QStringList{"Lesson 301"});
        // Only the newest class opens, even when the current video is elsewhere.
        QVERIFY(physiology->isExpanded());
        QVERIFY(!anatomy->isExpanded());
        QVERIFY(!pharmacology->isExpanded());
        // The current video's row is selected even though its class, Anatomy, stays collapsed.
        QCOMPARE(tree->selectedItems().size(), 1);
        QCOMPARE(tree->selectedItems().first()->text(0), QStringLiteral("Lesson 102"));
        // Video rows carry their stored record as a map under Qt::UserRole; class rows carry
        // nothing there.
        const QVariantMap row = anatomy->child(1)->data(0, Qt::UserRole).toMap();
        QCOMPARE(row.value("id").toString(), QStringLiteral("102"));
        QCOMPARE(row.value("videopath").toString(), QStringLiteral("10/102.mp4"));
        QVERIFY(!anatomy->data(0, Qt::UserRole).isValid());

        // The current video changes only at the next refresh.
        list.SetCurrentVideoId(QStringLiteral("301"));
        QCOMPARE(tree->selectedItems().first()->text(0), QStringLiteral("Lesson 102"));
        list.RefreshList();
        QCOMPARE(tree->topLevelItemCount(), 3);
        QCOMPARE(tree->selectedItems().size(), 1);
        QCOMPARE(tree->selectedItems().first()->text(0), QStringLiteral("Lesson 301"));
    }

    void doubleClickPlaysVideosOnly()
    {
        fillStore();
        PlayerListWidget list(m_page);
        QTreeWidget *tree = child<QTreeWidget>(&list, "treeLocalList");
        // Construction alone fills the tree here, with no RefreshList call; topLevelItem(1) is
        // Anatomy, a class row, which must log nothing.
        list.itemDoubleClicked(tree->topLevelItem(1), 0);
        QCOMPARE(m_log, QStringList());
        // Its first child is Lesson 101, which is played through the page registered as "player".
        list.itemDoubleClicked(tree->topLevelItem(1)->child(0), 0);
        QCOMPARE(m_log, QStringList{"player.PlayVideo(101)"});
    }

    void returnGoesToTheWholeDownloadList()
    {
        Recorder user(QStringLiteral("user"), &m_log);
        Recorder download(QStringLiteral("download"), &m_log);
        // Registered locally, and destroyed at the end of this test.
        RegisterPage(QStringLiteral("user"), &user);
        RegisterPage(QStringLiteral("download"), &download);
        PlayerListWidget list(m_page);
        child<QAbstractButton>(&list, "buttonReturn")->click();
        // QTRY because the switches may arrive later through the event loop; the chain runs from
        // main to user to download and ends on downall.
        QTRY_COMPARE(m_log, (QStringList{"main.SwitchPage(user)", "user.SwitchPage(download)",
                                         "download.SwitchPage(downall)"}));
    }

    void collapseKeepsTheStripAgainstTheEdge()
    {
        PlayerListWidget list(m_page);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        // Expanded, the list is 265 wide against the page's right edge: with the page at global x0
        // and 900 wide, right is x0 + 899, so x is x0 + 900 - 265 = x0 + 635.
        list.Reposition();
        const QRect area(m_page->mapToGlobal(QPoint(0, 0)), m_page->size());
        QCOMPARE(list.geometry(), QRect(area.right() + 1 - 265, area.top(), 265, area.height()));

        // Collapsing leaves a 22-pixel strip on the same right edge and masks out everything else.
        child<QAbstractButton>(&list, "buttonHide")->click();
        QVERIFY(list.IsCollapsed());
        QCOMPARE(list.pos(), QPoint(area.right() + 1 - 22, area.top()));
        QCOMPARE(list.mask().boundingRect(), QRect(0, 0, 22, area.height()));

        // After the page shrinks, Reposition keeps the collapsed state and follows the new edge
        // and height.
        m_page->resize(700, 400);
        list.Reposition();
        const QRect smaller(m_page->mapToGlobal(QPoint(0, 0)), m_page->size());
        QCOMPARE(list.geometry(), QRect(smaller.right() + 1 - 22, smaller.top(), 22, 400));
        QVERIFY(list.IsCollapsed());

        // Expanding again removes the mask and restores the 265 width at the smaller size.
        child<QAbstractButton>(&list, "buttonHide")->click();
        QVERIFY(!list.IsCollapsed());
        QVERIFY(list.mask().isEmpty());
        QCOMPARE(list.geometry(), QRect(smaller.right() + 1 - 265, smaller.top(), 265, 400));
        QVERIFY(child<QAbstractButton>(&list, "buttonHide")->styleSheet().contains("player_list_hide_button.png"));
        // Puts the page back to its initTestCase geometry.
        m_page->setGeometry(0, 50, 900, 550);
    }
};

QTEST_MAIN(TestPlayerList)
#include "tst_playerlist.moc"
