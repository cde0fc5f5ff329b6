/*
 * Tests the user centre page, whose five tabs sit in a stacked widget. Three of the tabs are web
 * pages that load from a demo server. The download and history tabs are RecordingPage objects,
 * made by TopPageFactory makers that initTestCase registers once. init builds a fresh UserPage for
 * every test after resetting the notify setting, the notice count, the server faults and the
 * request log, and cleanup destroys that page. Tests read the tab state through verifySelected,
 * count the SwitchActive and SwitchUnActive calls the recording pages log, and count server
 * requests per path to see how often each web tab reloads.
 */
#include "core/AppValues.h"
#include "core/PageRegistry.h"
#include "shell/TopPageFactory.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"
#include "tests/web/RecordingPage.h"
#include "web/MessagePage.h"
#include "web/ServerWebPage.h"
#include "web/UserPage.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopedPointer>
#include <QStackedWidget>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <QtTest>

namespace {
// Tab names in stack order; each one is also the suffix of its button and label object names, and
// the "each tab" data rows reuse the list as a click sequence.
const QStringList kTabs = {"Personal", "Download", "Message", "History", "Notes"};
// Compared character for character with the selected tab's label stylesheet, so spacing and
// newlines must match exactly what UserPage sets; kBadge is held to the same rule for the Message
// button.
const QString kArrow = QStringLiteral("background-image:url(:/image/tab_arrow.png);\n"
                                      "background-repeat: repeat-no;\n"
                                      "background-position: bottom center;\n");
const QString kBadge = QStringLiteral("background-image: url(:/image/bg_new_msg.png);\n"
                                      "background-repeat: no-repeat;\n"
                                      "background-position: right top;");

// Renders the icon at the size of the file's image and compares each channel with a tolerance of
// 2. For example, red 200 against 202 passes but 200 against 203 fails. A missing file or a size
// mismatch gives false.
bool sameImage(const QIcon &icon, const QString &path)
{
    // Both images are brought to one format so that a difference in storage format alone never
    // fails the comparison.
    const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage shown = icon.pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (expected.isNull() || shown.size() != expected.size())
        return false;
    // Premultiplying may round the soft edges a little.
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = expected.pixel(x, y), b = shown.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) > 2 || qAbs(qGreen(a) - qGreen(b)) > 2 || qAbs(qBlue(a) - qBlue(b)) > 2
                || qAbs(qAlpha(a) - qAlpha(b)) > 2)
                return false;
        }
    }
    return true;
}
} // namespace

// The user centre with its three web tabs against the demo school and
// recording stand-ins for the download and history tabs of other folders.
class TestUserPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formAndPictures();
    void opensOnTheDownloadTab();
    void everySwitchActivatesAllFive_data();
    void everySwitchActivatesAllFive();
    void quickSwitchesNeverLeaveAWebTabOffline_data();
    void quickSwitchesNeverLeaveAWebTabOffline();
    void switchPageByName_data();
    void switchPageByName();
    void notifyNewsBadge_data();
    void notifyNewsBadge();
    void badgeFromTheLoginsNoticeCount_data();
    void badgeFromTheLoginsNoticeCount();

private:
    // Object names are built from the tab, for example "buttonNotes" and "labelNotes".
    QPushButton *button(const QString &tab) { return child<QPushButton>(m_user.data(), "button" + tab); }
    QLabel *arrow(const QString &tab) { return child<QLabel>(m_user.data(), "label" + tab); }
    QString currentPage() const
    {
        // Gives the current page's object name, such as "pageDownload", which verifySelected
        // compares against "page" plus the tab.
        return m_user->findChild<QStackedWidget *>("switchWidget")->currentWidget()->objectName();
    }
    // Number of requests the demo server logged for a path such as "Center/Users"; init clears the
    // log, so the count starts at zero for each test.
    int loads(const QString &path) const { return m_server.requestLog(path).size(); }
    void verifySelected(const QString &tab);

    TestEnvironment m_env;
    DemoServer m_server;
    QScopedPointer<UserPage> m_user;
    // QPointer goes null once the UserPage that owns the recording page deletes it; each new
    // UserPage calls the makers again and repoints these members.
    QPointer<RecordingPage> m_download;
    QPointer<RecordingPage> m_history;
};

void TestUserPage::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    // Must be set before any UserPage exists so that its web tabs load from the demo server.
    qputenv("VANTRO_SERVER", m_server.baseUrl().toUtf8());
    TestEnvironment::UseUser(m_server.student().code);
    SetAppValue(QStringLiteral("password"), m_server.student().password);
    // Each maker captures this and is called with the new UserPage as parent, so m_download and
    // m_history always refer to the latest page's tabs.
    TopPageFactory::SetMaker("download", [this](QWidget *parent) {
        m_download = new RecordingPage("download", parent);
        return m_download.data();
    });
    TopPageFactory::SetMaker("history", [this](QWidget *parent) {
        m_history = new RecordingPage("history", parent);
        return m_history.data();
    });
}

void TestUserPage::init()
{
    // Notify on and notice count 0 are the defaults the badge tests start from; a fresh page built
    // with them shows no badge.
    SetAppValue("settings_notifyme", true);
    SetAppValue("userNotice", 0);
    m_server.clearFaults();
    m_server.clearRequestLog();
    // Building the page already performs one switch, which opensOnTheDownloadTab and the switch
    // counts below rely on.
    m_user.reset(new UserPage);
    m_user->resize(1000, 640);
    m_user->show();
}

void TestUserPage::cleanup()
{
    m_user.reset();
}

void TestUserPage::verifySelected(const QString &tab)
{
    // The selected tab shows the green icon and every other tab the gray one; for example, with
    // Notes selected, Notes shows ":/image/ico_tab_green_pen.png".
    const QMap<QString, QString> icons = {{"Personal", "user"}, {"Download", "download"}, {"Message", "speaker"},
                                          {"History", "clock"}, {"Notes", "pen"}};
    QCOMPARE(currentPage(), "page" + tab);
    for (const QString &name : kTabs) {
        const bool selected = name == tab;
        QCOMPARE(button(name)->isChecked(), selected);
        // An unselected label must carry exactly "background-image:none", not an empty stylesheet.
        QCOMPARE(arrow(name)->styleSheet(), selected ? kArrow : QString("background-image:none"));
        const QString icon = QString(":/image/ico_tab_%1_%2.png").arg(selected ? "green" : "gray", icons[name]);
        QVERIFY2(sameImage(button(name)->icon(), icon), qPrintable(name + " should show " + icon));
    }
}

void TestUserPage::formAndPictures()
{
    // Constructing the page alone registers it under "user", with no further call needed.
    QCOMPARE(FindPage("user"), m_user.data());
    // Captions carry a leading space and are checked in kTabs order.
    const QStringList captions = {" 个人信息", " 下载列表", " 更新通知", " 观看记录", " 我的笔记"};
    for (int i = 0; i < kTabs.size(); ++i)
        QCOMPARE(button(kTabs[i])->text(), captions[i]);
    auto *stack = child<QStackedWidget>(m_user.data(), "switchWidget");
    QStringList order;
    for (int i = 0; i < stack->count(); ++i)
        order << stack->widget(i)->objectName();
    QCOMPARE(order, QStringList({"pagePersonal", "pageDownload", "pageMessage", "pageHistory", "pageNotes"}));
    // The factory's pages are placed into the stack as the download and history pages themselves.
    QCOMPARE(m_user->findChild<QWidget *>("pageDownload"), m_download.data());
    QCOMPARE(m_user->findChild<QWidget *>("pageHistory"), m_history.data());
    QCOMPARE(child<QWidget>(m_user.data(), "widgetTopStrip")->height(), 4);
    QVERIFY(child<QWidget>(m_user.data(), "widgetTopStrip")->styleSheet().contains("#ff8400"));
    QVERIFY(child<QWidget>(m_user.data(), "widgetTabBar")->styleSheet().contains("#1a2224"));

    // All ten tab icons, green and gray for each name, must exist as resources.
    for (const char *name : {"user", "download", "speaker", "clock", "pen"}) {
        for (const char *colour : {"green", "gray"}) {
            const QString path = QString(":/image/ico_tab_%1_%2.png").arg(colour, name);
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        }
    }
    for (const char *path : {":/image/tab_arrow.png", ":/image/bg_new_msg.png", ":/image/ico_unconnect.png"})
        QVERIFY2(!QImage(path).isNull(), path);
}

void TestUserPage::opensOnTheDownloadTab()
{
    verifySelected("Download");
    // The construction's switch: every page activated once, none left.
    QCOMPARE(m_download->calls, QStringList{"SwitchActive"});
    QCOMPARE(m_history->calls, QStringList{"SwitchActive"});
    // Each of the three web tabs loads exactly once after construction; QTRY polls for up to 30
    // seconds.
    for (const char *path : {"Center/Users", "Center/Notice", "Center/Notes"})
        QTRY_COMPARE_WITH_TIMEOUT(loads(path), 1, 30000);
}

void TestUserPage::everySwitchActivatesAllFive_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<int>("downloadLeft");
    QTest::addColumn<int>("historyLeft");
    // SwitchUnActive goes to the page that was current before the click, even when the same tab is
    // clicked again. In "each tab", Download is left when Personal is clicked and again when
    // Message is clicked (2), while History is left only when Notes is clicked (1).
    QTest::newRow("personal") << QStringList{"Personal"} << 1 << 0;
    QTest::newRow("download twice") << QStringList{"Download", "Download"} << 2 << 0;
    QTest::newRow("history, notes, history") << QStringList{"History", "Notes", "History"} << 1 << 1;
    QTest::newRow("each tab") << kTabs << 2 << 1;
}

void TestUserPage::everySwitchActivatesAllFive()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, downloadLeft);
    QFETCH(int, historyLeft);
    // Starts at 1 to count the switch made during construction.
    int switches = 1;
    for (const QString &tab : clicks) {
        // Each switch reloads the three web tabs, shown or not; one at a
        // time, so that no reload cuts off the one before.
        for (const char *path : {"Center/Users", "Center/Notice", "Center/Notes"})
            QTRY_COMPARE_WITH_TIMEOUT(loads(path), switches, 30000);
        QTest::mouseClick(button(tab), Qt::LeftButton);
        ++switches;
        verifySelected(tab);
    }
    // Each switch activates both recording pages whether they are shown or not: clicks plus one.
    QCOMPARE(m_download->count("SwitchActive"), switches);
    QCOMPARE(m_history->count("SwitchActive"), switches);
    QCOMPARE(m_download->count("SwitchUnActive"), downloadLeft);
    QCOMPARE(m_history->count("SwitchUnActive"), historyLeft);
    for (const char *path : {"Center/Users", "Center/Notice", "Center/Notes"})
        QTRY_COMPARE_WITH_TIMEOUT(loads(path), switches, 30000);
}

void TestUserPage::quickSwitchesNeverLeaveAWebTabOffline_data()
{
    QTest::addColumn<QStringList>("clicks");
    // A delay of 0 means all clicks land in one go, before any page could answer.
    QTest::addColumn<int>("pauseMs"); // between clicks, less than a page takes
    QTest::newRow("two at once") << QStringList{"Personal", "Message"} << 0;
    QTest::newRow("each tab at once") << kTabs << 0;
    QTest::newRow("each tab, a moment apart") << kTabs << 80;
    QTest::newRow("the same tab again and again") << QStringList{"Notes", "Notes", "Notes"} << 30;
}

// Clicked faster than the school answers: every switch reloads the three web
// tabs and cuts off their loads still on the way, which is no failure.
void TestUserPage::quickSwitchesNeverLeaveAWebTabOffline()
{
    QFETCH(QStringList, clicks);
    QFETCH(int, pauseMs);
    const QStringList paths = {"Center/Users", "Center/Notice", "Center/Notes"};
    for (const QString &path : paths)
        QTRY_COMPARE_WITH_TIMEOUT(loads(path), 1, 30000);
    // Holding each answer for 400 ms keeps every reload in flight while the next click cuts it
    // off.
    for (const QString &path : paths)
        QVERIFY(m_server.setFault(path, "delay:400"));
    for (const QString &tab : clicks) {
        QTest::mouseClick(button(tab), Qt::LeftButton);
        if (pauseMs > 0)
            QTest::qWait(pauseMs);
    }
    // Only the last click decides which tab ends up selected.
    verifySelected(clicks.last());
    // The last reload of each tab reaches the school and answers last. One
    // cut off at once may never have left the client, so no exact count.
    for (const QString &path : paths)
        QTRY_VERIFY_WITH_TIMEOUT(loads(path) >= 2, 30000);
    const QMap<QString, QString> titles = {
        {"pagePersonal", "个人信息"}, {"pageMessage", "更新通知"}, {"pageNotes", "我的笔记"}};
    for (auto it = titles.constBegin(); it != titles.constEnd(); ++it) {
        auto *page = child<ServerWebPage>(m_user.data(), it.key());
        QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), it.value(), 30000);
    }
    // Whatever a cut-off load reported has been handled by now.
    QTest::qWait(1000);
    for (auto it = titles.constBegin(); it != titles.constEnd(); ++it) {
        auto *page = child<ServerWebPage>(m_user.data(), it.key());
        // Each web tab must end on a server html address, not the offline page that a cut-off load
        // might have brought up.
        QVERIFY2(page->View()->url().toString().startsWith(m_server.baseUrl() + "html/"),
                 qPrintable(it.key() + " shows " + page->View()->url().toString()));
        QCOMPARE(page->View()->title(), it.value());
    }
    // Clears the faults so the 400 ms delay does not outlive this test's rows.
    m_server.clearFaults();
}

void TestUserPage::switchPageByName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("tab");
    QTest::newRow("personal") << "personal" << "Personal";
    QTest::newRow("download") << "download" << "Download";
    QTest::newRow("message") << "message" << "Message";
    QTest::newRow("history") << "history" << "History";
    QTest::newRow("notes") << "notes" << "Notes";
    // Names are matched in lower case only, so "downall" and "Notes" leave the Download tab
    // selected.
    QTest::newRow("unknown") << "downall" << "";
    QTest::newRow("capitals") << "Notes" << "";
}

void TestUserPage::switchPageByName()
{
    QFETCH(QString, name);
    QFETCH(QString, tab);
    // Called by name through invokeMethod, so SwitchPage must stay invokable with a QString
    // argument; otherwise the call returns false.
    QVERIFY(QMetaObject::invokeMethod(m_user.data(), "SwitchPage", Q_ARG(QString, name)));
    verifySelected(tab.isEmpty() ? QString("Download") : tab);
    // An unknown name causes no switch, so download keeps the single activation from construction;
    // a known name adds one.
    QCOMPARE(m_download->count("SwitchActive"), tab.isEmpty() ? 1 : 2);
}

void TestUserPage::notifyNewsBadge_data()
{
    QTest::addColumn<bool>("badgeBefore");
    QTest::addColumn<bool>("notifyMe");
    QTest::addColumn<int>("num");
    QTest::addColumn<bool>("badgeAfter");
    // A count of 0 always clears the badge. A nonzero count, including -1, sets it when notifying
    // is on and leaves it as it was when notifying is off.
    QTest::newRow("news, wanted") << false << true << 5 << true;
    QTest::newRow("news, not wanted") << false << false << 5 << false;
    QTest::newRow("news, not wanted, badge stays") << true << false << 5 << true;
    QTest::newRow("none, not wanted, badge goes") << true << false << 0 << false;
    QTest::newRow("none, wanted, badge goes") << true << true << 0 << false;
    QTest::newRow("negative count") << false << true << -1 << true;
}

void TestUserPage::notifyNewsBadge()
{
    QFETCH(bool, badgeBefore);
    QFETCH(bool, notifyMe);
    QFETCH(int, num);
    QFETCH(bool, badgeAfter);
    // The notices page reports its own count from a script at the end of
    // its body, which may run well after the title is known; let it, first.
    auto *notices = child<MessagePage>(m_user.data(), "pageMessage");
    QTRY_COMPARE_WITH_TIMEOUT(
        notices->View()->page()->mainFrame()->evaluateJavaScript("typeof unreadCount").toString(), QString("number"),
        30000);
    // Notifying is turned on, then NotifyNews(0) clears any badge, and NotifyNews(1) puts one up
    // only when the row wants a badge to start with.
    SetAppValue("settings_notifyme", true);
    m_user->NotifyNews(0);
    if (badgeBefore)
        m_user->NotifyNews(1);
    QCOMPARE(button("Message")->styleSheet(), badgeBefore ? kBadge : QString());
    SetAppValue("settings_notifyme", notifyMe);
    // Goes through invokeMethod so that NotifyNews is also checked to be invokable with an int.
    QVERIFY(QMetaObject::invokeMethod(m_user.data(), "NotifyNews", Q_ARG(int, num)));
    QCOMPARE(button("Message")->styleSheet(), badgeAfter ? kBadge : QString());
}

void TestUserPage::badgeFromTheLoginsNoticeCount_data()
{
    QTest::addColumn<QVariant>("notice");
    QTest::addColumn<bool>("badge");
    // The stored count is read when the page is built, as a number or as text: 2 and "3" show the
    // badge, while "0" and an unset value do not.
    QTest::newRow("number") << QVariant(2) << true;
    QTest::newRow("text") << QVariant("3") << true;
    QTest::newRow("zero") << QVariant("0") << false;
    QTest::newRow("not set") << QVariant() << false;
}

void TestUserPage::badgeFromTheLoginsNoticeCount()
{
    QFETCH(QVariant, notice);
    QFETCH(bool, badge);
    // The page built by init has already read a count of 0, so it is destroyed and a new one is
    // built after the value is stored.
    m_user.reset();
    SetAppValue("userNotice", notice);
    m_user.reset(new UserPage);
    QCOMPARE(button("Message")->styleSheet(), badge ? kBadge : QString());
}

QTEST_MAIN(TestUserPage)
#include "tst_userpage.moc"
