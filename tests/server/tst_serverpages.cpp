// The demo server's web pages in the client's web engine, with a bridge object
// that records what the pages call: downloads, playback, status texts, the
// notices count and the user name; and the pages without any bridge.

#include "tests/support/SchoolRequest.h"
#include "store/VideoStatus.h"
#include "tests/support/DemoServer.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>
#include <QWebPage>

using namespace SchoolRequest;

// Stands in for the client's bridge: same method names, records every call.
class RecordingBridge : public QObject
{
    Q_OBJECT
public:
    // Calls are kept in the order the page makes them, as "Method arg…" strings; tests clear this
    // list before a step so they see only that step's calls.
    QStringList calls;
    // An id with no entry makes GetVideoInfo answer an empty map: value() gives a null QVariant,
    // and toMap() on that is empty.
    QVariantMap infos; // video id → what GetVideoInfo answers
    // The default name; usersPage replaces it before loading to check that the page shows exactly
    // what the bridge answers.
    QVariant userName = QStringLiteral("bridge-user");

    Q_INVOKABLE void CallPage(const QVariant &name)
    {
        calls << QStringLiteral("CallPage ") + name.toString();
    }
    Q_INVOKABLE void DownloadVideo(const QVariant &videoId, const QVariant &videoName)
    {
        calls << QStringLiteral("DownloadVideo %1 %2").arg(videoId.toString(), videoName.toString());
    }
    // The answer is read from infos on every call, so changing infos while the page is open
    // changes what the page sees next.
    Q_INVOKABLE QVariantMap GetVideoInfo(const QVariant &videoId)
    {
        calls << QStringLiteral("GetVideoInfo ") + videoId.toString();
        return infos.value(videoId.toString()).toMap();
    }
    Q_INVOKABLE QVariant GetUserName()
    {
        calls << QStringLiteral("GetUserName");
        return userName;
    }
    // GetPassword is not recorded and always answers a null QVariant.
    Q_INVOKABLE QVariant GetPassword() { return QVariant(); }
    Q_INVOKABLE void OpenWindow(const QVariant &url)
    {
        calls << QStringLiteral("OpenWindow ") + url.toString();
    }
    Q_INVOKABLE void PlayVideo(const QVariant &videoId)
    {
        calls << QStringLiteral("PlayVideo ") + videoId.toString();
    }
    Q_INVOKABLE void NotifyNews(const QVariant &num)
    {
        calls << QStringLiteral("NotifyNews ") + num.toString();
    }

    // Filters by prefix and keeps the order. The page keeps calling GetVideoInfo, so exact-list
    // checks use this filter to get past those calls.
    QStringList callsStartingWith(const QString &prefix) const
    {
        QStringList found;
        for (const QString &call : calls) {
            if (call.startsWith(prefix))
                found << call;
        }
        return found;
    }
};

// Gathers script console messages and alerts, so a test can require that a page ran without any.
class ScriptPage : public QWebPage
{
public:
    QStringList consoleMessages;

protected:
    void javaScriptConsoleMessage(const QString &message, int line, const QString &source) override
    {
        // Formatted as "source:line message", so a failing check points at the script that wrote
        // it.
        consoleMessages << QStringLiteral("%1:%2 %3").arg(source).arg(line).arg(message);
    }
    // Alerts are stored as the bare message, with no source or line.
    void javaScriptAlert(QWebFrame *, const QString &message) override { consoleMessages << message; }
};

class TestServerPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void homePage();
    void homePageSwitchesLessons();
    void homePageWithoutBridge();
    void noticePage();
    void usersPage();
    void notesPage();
    void refusedPage();

private:
    // Loads a page of the "html" area for a student; the bridge is added to the
    // frame when given.
    bool load(ScriptPage &page, const QString &path, RecordingBridge *bridge, int student = 0,
        const QString &password = QString());
    static bool waitForLoad(ScriptPage &page);
    static QString text(ScriptPage &page, const QString &selector);
    static void click(ScriptPage &page, const QString &selector);

    DemoServer m_server;
};

// The server is started once and shared by every slot, so server state changed by one test, such
// as read notices, stays for later ones.
void TestServerPages::initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorText())); }

// Waits up to 20 s for the first loadFinished and requires its ok argument to be true. A timeout,
// or a load that finished without success, gives false.
bool TestServerPages::waitForLoad(ScriptPage &page)
{
    QSignalSpy finished(&page, &QWebPage::loadFinished);
    return finished.wait(20000) && finished.first().first().toBool();
}

// The connection is made before loading. Each navigation clears the window object, so the bridge
// is added again as JsExtObj before the new page's scripts run. That is how it survives the link
// and form navigations in noticePage and notesPage.
bool TestServerPages::load(
    ScriptPage &page, const QString &path, RecordingBridge *bridge, int student, const QString &password)
{
    if (bridge) {
        QObject::connect(
            page.mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, bridge, [&page, bridge] {
                page.mainFrame()->addToJavaScriptWindowObject(QStringLiteral("JsExtObj"), bridge);
            });
    }
    const DemoServer::Student who = m_server.student(student);
    // An empty password means the student's own. So a wrong password must be passed explicitly, as
    // refusedPage does with "wrong".
    const QString address = Address(m_server.baseUrl(), QStringLiteral("html"), path,
        Common(who.code, password.isEmpty() ? who.password : password));
    page.mainFrame()->load(QUrl::fromEncoded(address.toUtf8()));
    return waitForLoad(page);
}

QString TestServerPages::text(ScriptPage &page, const QString &selector)
{
    // Uses only the first element that matches, with surrounding whitespace removed, so the checks
    // compare exact status texts.
    return page.mainFrame()->findFirstElement(selector).toPlainText().trimmed();
}

void TestServerPages::click(ScriptPage &page, const QString &selector)
{
    QWebElement element = page.mainFrame()->findFirstElement(selector);
    // A failed QVERIFY here returns only from click. The calling test is already marked failed but
    // goes on running.
    QVERIFY2(!element.isNull(), qPrintable(selector));
    // Dispatches a real bubbling, cancelable mouse click rather than calling a method on the
    // element, so handlers the page attached to ancestors also run.
    element.evaluateJavaScript(QStringLiteral(
        "var e=document.createEvent('MouseEvents');e.initMouseEvent('click',true,true,window,1,0,0,0,0,"
        "false,false,false,false,0,null);this.dispatchEvent(e);"));
}

void TestServerPages::homePage()
{
    RecordingBridge bridge;
    // Three videos get distinct states: complete, part downloaded and seed failed. 10003 is
    // deliberately left out, so the bridge answers it with an empty map.
    bridge.infos.insert(QStringLiteral("10001"),
        QVariantMap { { QStringLiteral("id"), QStringLiteral("10001") }, { QStringLiteral("status"), int(VideoStatus::Complete) },
            { QStringLiteral("totalsize"), 1000 }, { QStringLiteral("downsize"), 1000 } });
    bridge.infos.insert(QStringLiteral("10002"),
        QVariantMap { { QStringLiteral("id"), QStringLiteral("10002") }, { QStringLiteral("status"), int(VideoStatus::Downloading) },
            { QStringLiteral("totalsize"), 200 }, { QStringLiteral("downsize"), 50 } });
    bridge.infos.insert(QStringLiteral("10004"),
        QVariantMap { { QStringLiteral("id"), QStringLiteral("10004") }, { QStringLiteral("status"), int(VideoStatus::SeedFailed) },
            { QStringLiteral("totalsize"), 0 }, { QStringLiteral("downsize"), 0 } });
    ScriptPage page;
    QVERIFY(load(page, QStringLiteral("Home/index"), &bridge));
    QVERIFY2(page.consoleMessages.isEmpty(), qPrintable(page.consoleMessages.join(QLatin1Char('\n'))));

    // Every video of the shown lesson asks for its state and shows it.
    const int rows
        = page.mainFrame()->findAllElements(QStringLiteral(".lesson:first-of-type tr.video")).count();
    // The first lesson is expected to list at least 25 videos. Each row must trigger at least one
    // GetVideoInfo.
    QVERIFY(rows >= 25);
    QVERIFY(bridge.callsStartingWith(QStringLiteral("GetVideoInfo ")).size() >= rows);
    QCOMPARE(text(page, QStringLiteral("#status-10001")), QStringLiteral("已下载"));
    // Part downloaded: downsize 50 of totalsize 200 is 25%, shown after the same text that a
    // complete video gets.
    QCOMPARE(text(page, QStringLiteral("#status-10002")), QStringLiteral("已下载 25%"));
    // 10003 has no entry, so its empty map must give the not-downloaded text.
    QCOMPARE(text(page, QStringLiteral("#status-10003")), QStringLiteral("未下载"));
    QCOMPARE(text(page, QStringLiteral("#status-10004")), QStringLiteral("下载失败"));
    // The text follows the bridge on its own.
    bridge.infos.insert(QStringLiteral("10002"),
        QVariantMap { { QStringLiteral("id"), QStringLiteral("10002") }, { QStringLiteral("status"), int(VideoStatus::Complete) },
            { QStringLiteral("totalsize"), 200 }, { QStringLiteral("downsize"), 200 } });
    // No reload happens here. Only the page's own repeated GetVideoInfo calls can pick up the new
    // complete state, within 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(text(page, QStringLiteral("#status-10002")), QStringLiteral("已下载"), 5000);

    // The row's data-name attribute is the name the page must pass as DownloadVideo's second
    // argument.
    const QString title = page.mainFrame()
                              ->findFirstElement(QStringLiteral("tr[data-vid=\"10003\"]"))
                              .attribute(QStringLiteral("data-name"));
    QVERIFY(title.startsWith(QStringLiteral("第3讲")));
    bridge.calls.clear();
    click(page, QStringLiteral("tr[data-vid=\"10003\"] .download"));
    QCOMPARE(bridge.callsStartingWith(QStringLiteral("DownloadVideo")),
        QStringList { QStringLiteral("DownloadVideo 10003 ") + title });

    bridge.calls.clear();
    click(page, QStringLiteral("tr[data-vid=\"10003\"] .play"));
    // GetVideoInfo calls can come between the click's calls, so they are dropped. The rest must be
    // PlayVideo first, then CallPage with page:/player, and nothing else.
    QStringList order;
    for (const QString &call : bridge.calls) {
        if (!call.startsWith(QStringLiteral("GetVideoInfo")))
            order << call;
    }
    QCOMPARE(
        order, (QStringList { QStringLiteral("PlayVideo 10003"), QStringLiteral("CallPage page:/player") }));
    QVERIFY2(page.consoleMessages.isEmpty(), qPrintable(page.consoleMessages.join(QLatin1Char('\n'))));
}

void TestServerPages::homePageSwitchesLessons()
{
    RecordingBridge bridge;
    ScriptPage page;
    QVERIFY(load(page, QStringLiteral("Home/index"), &bridge));
    const QWebElementCollection tabs = page.mainFrame()->findAllElements(QStringLiteral(".tab"));
    QVERIFY(tabs.count() >= 2);
    // The second tab's data-lesson value picks both the tab to click and the lesson block
    // "#lesson-<value>".
    const QString second = tabs.at(1).attribute(QStringLiteral("data-lesson"));
    bridge.calls.clear();
    click(page, QStringLiteral(".tab[data-lesson=\"%1\"]").arg(second));
    const QWebElement lesson = page.mainFrame()->findFirstElement(QStringLiteral("#lesson-") + second);
    // The computed display, not the inline style, must be "block", so the lesson really shows
    // whatever CSS the page uses.
    QCOMPARE(
        lesson.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle), QStringLiteral("block"));
    // Only the shown lesson's videos are asked about.
    const QWebElementCollection rows = lesson.findAll(QStringLiteral("tr.video"));
    QVERIFY(rows.count() >= 1);
    QVERIFY(bridge.calls.contains(
        QStringLiteral("GetVideoInfo ") + rows.at(0).attribute(QStringLiteral("data-vid"))));
    // 10001 is in the first lesson, which the click hides. After the clear, no call for it means
    // the hidden lesson is no longer asked about.
    QVERIFY(!bridge.calls.contains(QStringLiteral("GetVideoInfo 10001")));
    // The "current" class moves from the first tab to the clicked one.
    QVERIFY(tabs.at(1).hasClass(QStringLiteral("current")));
    QVERIFY(!tabs.at(0).hasClass(QStringLiteral("current")));
}

void TestServerPages::homePageWithoutBridge()
{
    // An ordinary browser has no bridge: the page works and says where to go.
    ScriptPage page;
    // With nullptr no JsExtObj exists. Clicks must write a status text in place of a bridge call,
    // and the empty console check shows that no script error was thrown.
    QVERIFY(load(page, QStringLiteral("Home/index"), nullptr));
    click(page, QStringLiteral("tr[data-vid=\"10001\"] .download"));
    QCOMPARE(text(page, QStringLiteral("#status-10001")), QStringLiteral("请在客户端中下载"));
    click(page, QStringLiteral("tr[data-vid=\"10002\"] .play"));
    QCOMPARE(text(page, QStringLiteral("#status-10002")), QStringLiteral("请在客户端中播放"));
    QVERIFY2(page.consoleMessages.isEmpty(), qPrintable(page.consoleMessages.join(QLatin1Char('\n'))));
}

void TestServerPages::noticePage()
{
    const int student = 1; // three unread notices
    RecordingBridge bridge;
    ScriptPage page;
    QVERIFY(load(page, QStringLiteral("Center/Notice"), &bridge, student));
    // Loading the page reports the unread count to the bridge exactly once.
    QCOMPARE(bridge.callsStartingWith(QStringLiteral("NotifyNews")),
        QStringList { QStringLiteral("NotifyNews 3") });
    // The count reported matches the three unread rows the page lists.
    QCOMPARE(page.mainFrame()->findAllElements(QStringLiteral(".notice.unread")).count(), 3);

    // Reading one notice lowers the count; the page reports the new one.
    bridge.calls.clear();
    // Clicking the first unread notice's link navigates, so waitForLoad is needed before the new
    // count can be read.
    click(page, QStringLiteral(".notice.unread a"));
    QVERIFY(waitForLoad(page));
    QCOMPARE(bridge.callsStartingWith(QStringLiteral("NotifyNews")),
        QStringList { QStringLiteral("NotifyNews 2") });

    bridge.calls.clear();
    // The link whose href ends in "read=all" must exist before it is clicked, so a missing link
    // fails here rather than inside click.
    const QWebElement all = page.mainFrame()->findFirstElement(QStringLiteral("a[href$=\"read=all\"]"));
    QVERIFY(!all.isNull());
    click(page, QStringLiteral("a[href$=\"read=all\"]"));
    QVERIFY(waitForLoad(page));
    QCOMPARE(bridge.callsStartingWith(QStringLiteral("NotifyNews")),
        QStringList { QStringLiteral("NotifyNews 0") });
    QCOMPARE(page.mainFrame()->findAllElements(QStringLiteral(".notice.unread")).count(), 0);

    // The login reply counts the same way.
    const DemoServer::Student who = m_server.student(student);
    // The read state is kept by the server. The login API for the same student now also answers 0,
    // and student 1 stays at 0 for any later slot.
    const QJsonObject login = GetJson(Address(m_server.baseUrl(), QStringLiteral("Open"),
        QStringLiteral("UserLogin"), Common(who.code, who.password)));
    QCOMPARE(login.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Notice")).toInt(), 0);
}

void TestServerPages::usersPage()
{
    RecordingBridge bridge;
    bridge.userName = QStringLiteral("张伟的客户端");
    ScriptPage page;
    QVERIFY(load(page, QStringLiteral("Center/Users"), &bridge));
    // Exactly one GetUserName call per page load.
    QCOMPARE(bridge.callsStartingWith(QStringLiteral("GetUserName")).size(), 1);
    QCOMPARE(text(page, QStringLiteral("#clientUser")), QStringLiteral("张伟的客户端"));
    QCOMPARE(text(page, QStringLiteral("#userCode")), m_server.student(0).code);
    // The student's mobile number only has to appear somewhere in the page text, not in a given
    // element.
    QVERIFY(page.mainFrame()->toPlainText().contains(m_server.student(0).mobile));

    // Markup in the name stays text.
    bridge.userName = QStringLiteral("<b>x</b>");
    // Reloads the same page and bridge. Had the name been inserted as markup, #clientUser would
    // read "x" and not the literal tags.
    QVERIFY(load(page, QStringLiteral("Center/Users"), &bridge));
    QCOMPARE(text(page, QStringLiteral("#clientUser")), QStringLiteral("<b>x</b>"));
}

void TestServerPages::notesPage()
{
    RecordingBridge bridge;
    ScriptPage page;
    QVERIFY(load(page, QStringLiteral("Center/Notes"), &bridge));
    const int before = page.mainFrame()->findAllElements(QStringLiteral(".notice")).count();
    // Fills the first textarea through script, then submits the first form directly, which starts
    // a navigation to wait for.
    page.mainFrame()
        ->findFirstElement(QStringLiteral("textarea"))
        .evaluateJavaScript(QStringLiteral("this.value='心输出量=每搏输出量×心率 <script>';"));
    page.mainFrame()->evaluateJavaScript(QStringLiteral("document.forms[0].submit();"));
    QVERIFY(waitForLoad(page));
    // The saved note adds exactly one .notice. Its text, "<script>" included, must show literally,
    // so it was stored and shown as text.
    QCOMPARE(page.mainFrame()->findAllElements(QStringLiteral(".notice")).count(), before + 1);
    QVERIFY(page.mainFrame()->toPlainText().contains(QStringLiteral("心输出量=每搏输出量×心率 <script>")));
}

void TestServerPages::refusedPage()
{
    RecordingBridge bridge;
    ScriptPage page;
    // The result of load is not checked; the test judges the refusal by the page text.
    load(page, QStringLiteral("Home/index"), &bridge, 0, QStringLiteral("wrong"));
    QVERIFY(page.mainFrame()->toPlainText().contains(QStringLiteral("用户名或密码错误")));
    // The refusal page makes no bridge calls at all.
    QVERIFY(bridge.calls.isEmpty());
}

QTEST_MAIN(TestServerPages)
#include "tst_serverpages.moc"
