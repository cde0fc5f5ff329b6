/*
 * Tests the four ServerWebPage subclasses one at a time, each in a real view loading from the demo
 * server. initTestCase starts the server, stores the student's credentials and enables JavaScript.
 * init points VANTRO_SERVER back at the server, because some tests change it, restarts the server
 * on its old port if a test stopped it, and then clears the faults and the request log. The tests
 * cover the signed home address, when each page type loads, the offline page shown after a failed
 * http or https load, cut-short loads that must not count as failures, reload and retry behaviour,
 * and the offline page's looks and links, read by evaluating JavaScript in its frame.
 */
#include "core/AppValues.h"
#include "shell/MainWidgetPointer.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/web/RecordingPage.h"
#include "tests/web/WebTesting.h"
#include "web/LessonsPage.h"
#include "web/MessagePage.h"
#include "web/NotesPage.h"
#include "web/PersonalPage.h"

#include <QScopedPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QWebFrame>
#include <QWebSettings>
#include <QWebView>
#include <QtTest>

// The four server pages in real views against the demo school: their signed
// home addresses, when they load, and the offline page with its retry.
class TestWebPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void homeAddressIsSignedAndFresh_data();
    void homeAddressIsSignedAndFresh();
    void loadsWhenTheTableSays_data();
    void loadsWhenTheTableSays();
    void failedLoadShowsOfflinePageForWebAddressesOnly_data();
    void failedLoadShowsOfflinePageForWebAddressesOnly();
    void offlinePageNeverReplacesItself();
    void loadCutShortByANewerOneIsNoFailure();
    void reloadBeforeAnyLoadBuildsTheHomeAddress();
    void offlineThenRetryAndReloadWhenServerIsBack();
    void offlinePageLooksAndLinksAsIntended();
    void offlinePageRetryFollowsWebAddressesOnly_data();
    void offlinePageRetryFollowsWebAddressesOnly();

private:
    static ServerWebPage *makePage(const QString &name);
    // For example, the base URL plus "html/Center/Notice/?token="; the query continues past the
    // token.
    QString pageAddressPrefix(const QString &path) const
    {
        return m_server.baseUrl() + QStringLiteral("html/") + path + QStringLiteral("/?token=");
    }
    // A loopback address where nothing listens.
    static QString deadAddress();

    TestEnvironment m_env;
    DemoServer m_server;
};

void TestWebPages::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    TestEnvironment::UseUser(m_server.student().code);
    SetAppValue(QStringLiteral("password"), m_server.student().password);
    QWebSettings::globalSettings()->setAttribute(QWebSettings::JavascriptEnabled, true);
}

void TestWebPages::init()
{
    qputenv("VANTRO_SERVER", m_server.baseUrl().toUtf8());
    if (!m_server.isRunning())
        QVERIFY2(m_server.start({QStringLiteral("--port"), QString::number(m_server.port())}),
                 qPrintable(m_server.errorText()));
    m_server.clearFaults();
    m_server.clearRequestLog();
}

// Any name other than the three listed gives a PersonalPage, which is how "personal" is served.
ServerWebPage *TestWebPages::makePage(const QString &name)
{
    if (name == QLatin1String("lessons"))
        return new LessonsPage;
    if (name == QLatin1String("message"))
        return new MessagePage;
    if (name == QLatin1String("notes"))
        return new NotesPage;
    return new PersonalPage;
}

// Port 0 lets the system pick a free loopback port; closing the probe leaves nothing listening
// there.
QString TestWebPages::deadAddress()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/").arg(port);
}

void TestWebPages::homeAddressIsSignedAndFresh_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("lessons") << "lessons" << "Home/index";
    QTest::newRow("message") << "message" << "Center/Notice";
    QTest::newRow("notes") << "notes" << "Center/Notes";
    QTest::newRow("personal") << "personal" << "Center/Users";
}

void TestWebPages::homeAddressIsSignedAndFresh()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QScopedPointer<ServerWebPage> page(makePage(name));
    // Each call builds a new address, so two calls made a millisecond apart differ.
    const QString first = page->HomeUrl();
    QVERIFY2(first.startsWith(pageAddressPrefix(path)), qPrintable(first));
    // A new millisecond, a new timestamp, a new address.
    QTRY_VERIFY(page->HomeUrl() != first);

    // The catalogue loads once by itself when made; that load is not counted.
    if (name == QLatin1String("lessons"))
        QTRY_COMPARE_WITH_TIMEOUT(m_server.requestLog(path).size(), 1, 30000);
    // Only the two LoadHome requests below are counted from here on.
    m_server.clearRequestLog();
    // Lower bound for the timestamps that the two loads must carry.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    page->LoadHome();
    // The first request must reach the server before the second starts; otherwise the second could
    // cut it off before it is sent.
    QTRY_VERIFY_WITH_TIMEOUT(!m_server.requestLog(path).isEmpty(), 30000);
    page->LoadHome();
    QTRY_COMPARE_WITH_TIMEOUT(m_server.requestLog(path).size(), 2, 30000);
    QStringList stamps;
    for (const QJsonObject &entry : m_server.requestLog(path)) {
        QCOMPARE(entry.value("code").toString(), QString("200"));
        const QJsonObject params = entry.value("params").toObject();
        // Every request carries this fixed usermark together with the student's code and password.
        QCOMPARE(params.value("usermark").toString(), QString("plzk0"));
        QCOMPARE(params.value("user").toString(), m_server.student().code);
        QCOMPARE(params.value("pwd").toString(), m_server.student().password);
        // The timestamp is in milliseconds since the epoch and must fall between the first load
        // and now.
        const qint64 stamp = params.value("timestamp").toString().toLongLong();
        QVERIFY(stamp >= before && stamp <= QDateTime::currentMSecsSinceEpoch());
        stamps << params.value("timestamp").toString();
    }
    QVERIFY2(stamps.first() != stamps.last(), qPrintable(stamps.join(' ')));
}

void TestWebPages::loadsWhenTheTableSays_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("loadsWhenMade");
    QTest::addColumn<int>("loadsPerSwitchActive");
    // Lessons loads once on its own when made and never on a switch; the other three load only on
    // SwitchActive, once per call.
    QTest::newRow("lessons: once, when made") << "lessons" << "Home/index" << 1 << 0;
    QTest::newRow("message: every switch") << "message" << "Center/Notice" << 0 << 1;
    QTest::newRow("notes: every switch") << "notes" << "Center/Notes" << 0 << 1;
    QTest::newRow("personal: every switch") << "personal" << "Center/Users" << 0 << 1;
}

void TestWebPages::loadsWhenTheTableSays()
{
    QFETCH(QString, name);
    QFETCH(QString, path);
    QFETCH(int, loadsWhenMade);
    QFETCH(int, loadsPerSwitchActive);
    QScopedPointer<ServerWebPage> page(makePage(name));
    QSignalSpy finished(page->View(), &QWebView::loadFinished);
    // Notes stays blank until it is first activated.
    if (name == QLatin1String("notes"))
        QCOMPARE(page->View()->url().toString(), QString("about:blank"));
    if (loadsWhenMade)
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    int expected = loadsWhenMade;
    for (int round = 0; round < 2; ++round) {
        QMetaObject::invokeMethod(page.data(), "SwitchActive");
        // Deactivating straight after activating does not cancel the load, because the expected
        // count still rises by one per round.
        QMetaObject::invokeMethod(page.data(), "SwitchUnActive");
        expected += loadsPerSwitchActive;
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), expected, 30000);
    }
    // Time for a load nobody asked for to show up.
    QTest::qWait(1000);
    QCOMPARE(finished.count(), expected);
    // Each finished load matches exactly one request logged by the server.
    QCOMPARE(m_server.requestLog(path).size(), expected);
    if (expected)
        QVERIFY(page->View()->url().toString().startsWith(pageAddressPrefix(path)));
}

void TestWebPages::failedLoadShowsOfflinePageForWebAddressesOnly_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("offline");
    const QString dead = deadAddress();
    QTest::newRow("http") << dead + "html/Home/index/" << true;
    // The same dead port over https; it must also fall back to the offline page.
    QTest::newRow("https") << QString(dead).replace("http:", "https:") + "html/Home/index/" << true;
    // A failed qrc load is not a web address, so the view must stay off the offline page.
    QTest::newRow("missing resource") << "qrc:/html/no-such-page.html" << false;
}

void TestWebPages::failedLoadShowsOfflinePageForWebAddressesOnly()
{
    QFETCH(QString, address);
    QFETCH(bool, offline);
    QScopedPointer<MessagePage> page(new MessagePage);
    QSignalSpy finished(page->View(), &QWebView::loadFinished);
    page->View()->setUrl(QUrl(address));
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 30000);
    if (offline) {
        // The retry address is the page's own freshly signed home address (Center/Notice for a
        // MessagePage), not the dead address that failed.
        const QString prefix = QStringLiteral("qrc:/html/unconnect.html?url=") + pageAddressPrefix("Center/Notice");
        QTRY_VERIFY_WITH_TIMEOUT(page->View()->url().toString().startsWith(prefix), 30000);
        QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("离线状态"), 30000);
    } else {
        // Waits so that any later load would show up as a second finished signal.
        QTest::qWait(1000);
        QCOMPARE(finished.count(), 1);
        QVERIFY(!page->View()->url().toString().startsWith("qrc:/html/unconnect.html"));
    }
}

void TestWebPages::offlinePageNeverReplacesItself()
{
    QScopedPointer<LessonsPage> page(new LessonsPage);
    // Waits until the catalogue's own first load has set LastUrl.
    QTRY_VERIFY_WITH_TIMEOUT(!page->LastUrl().isEmpty(), 30000);
    QSignalSpy started(page->View(), &QWebView::loadStarted);
    // fromEncoded keeps the escaping that OfflineUrl produced, so the view's url can be compared
    // exactly afterwards.
    const QUrl offline = QUrl::fromEncoded(ServerWebPage::OfflineUrl(page->HomeUrl()).toUtf8());
    page->View()->setUrl(offline);
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("离线状态"), 30000);
    const int loads = started.count();
    // However the offline page's own load is reported, nothing follows it.
    page->LoadFinished(false);
    page->LoadFinished(true);
    QTest::qWait(1000);
    QCOMPARE(started.count(), loads);
    // The offline address is never stored as the last address; LastUrl stays on the earlier http
    // one.
    QCOMPARE(page->View()->url(), offline);
    QVERIFY(page->LastUrl().startsWith("http"));
}

// A new load ends the one still on its way, and the engine reports that one
// as a failed load: from inside the call that starts the newer one, or later,
// once the newer one has its page. Neither may put the offline page over it.
void TestWebPages::loadCutShortByANewerOneIsNoFailure()
{
    QScopedPointer<MessagePage> page(new MessagePage);
    // A one-second delay keeps the first load in flight when the second starts.
    QVERIFY(m_server.setFault("Center/Notice", "delay:1000"));
    QSignalSpy finished(page->View(), &QWebView::loadFinished);
    page->LoadHome();
    page->LoadHome();
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("更新通知"), 30000);
    // The cut-off load is reported with false at least once.
    QVERIFY(finished.contains(QVariantList{false}));
    // The report of the load cut short, arriving late.
    page->LoadFinished(false);
    QTest::qWait(500);
    QVERIFY2(page->View()->url().toString().startsWith(pageAddressPrefix("Center/Notice")),
             qPrintable(page->View()->url().toString()));
    QCOMPARE(page->View()->title(), QString("更新通知"));
    m_server.clearFaults();
}

void TestWebPages::reloadBeforeAnyLoadBuildsTheHomeAddress()
{
    // The school is unreachable from the start: nothing was ever remembered.
    qputenv("VANTRO_SERVER", deadAddress().toUtf8());
    // The first load fails, so the page shows the offline view with no last address remembered.
    QScopedPointer<LessonsPage> page(new LessonsPage);
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("离线状态"), 30000);
    QVERIFY(page->LastUrl().isEmpty());

    qputenv("VANTRO_SERVER", m_server.baseUrl().toUtf8());
    // Any parameter other than "reload_page" is ignored.
    page->ParseParam(QStringLiteral("something_else"));
    QTest::qWait(500);
    QCOMPARE(page->View()->title(), QString("离线状态"));
    QCOMPARE(m_server.requestLog("Home/index").size(), 0);

    // With no last address, the reload builds a new home address from VANTRO_SERVER, which now
    // points at the running server.
    page->ParseParam(QStringLiteral("reload_page"));
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("课程中心"), 30000);
    QVERIFY(page->LastUrl().startsWith(pageAddressPrefix("Home/index")));
    QCOMPARE(m_server.requestLog("Home/index").size(), 1);
}

void TestWebPages::offlineThenRetryAndReloadWhenServerIsBack()
{
    QScopedPointer<LessonsPage> page(new LessonsPage);
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("课程中心"), 30000);
    const QString good = page->LastUrl();
    QVERIFY2(good.startsWith(pageAddressPrefix("Home/index")), qPrintable(good));
    // The server is restarted on this port below so that the remembered address stays valid.
    const int port = m_server.port();

    // The school goes away: a reload falls back to the offline page, whose
    // retry link carries a freshly signed address, not the remembered one.
    m_server.stop();
    page->ParseParam(QStringLiteral("reload_page"));
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("离线状态"), 30000);
    const QString offline = page->View()->url().toString();
    // The retry address is everything after "url=", which is 4 characters long.
    const QString retry = offline.mid(offline.indexOf("url=") + 4);
    QVERIFY2(retry.startsWith(pageAddressPrefix("Home/index")), qPrintable(offline));
    QVERIFY(retry != good);
    // The page's own script hands out the same retry address that the query carries.
    QCOMPARE(Evaluate(page->View()->page()->mainFrame(), "retryAddress()").toString(), retry);
    // A failed reload leaves the last good address unchanged.
    QCOMPARE(page->LastUrl(), good);

    // Back again: reloading goes to the last good address, never the offline page.
    QVERIFY2(m_server.start({QStringLiteral("--port"), QString::number(port)}), qPrintable(m_server.errorText()));
    page->ParseParam(QStringLiteral("reload_page"));
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("课程中心"), 30000);
    QCOMPARE(page->View()->url().toString(), good);

    // And the retry link itself, the way a student uses it.
    m_server.stop();
    // A LoadHome against the stopped server also ends on the offline page, with a new retry
    // address.
    page->LoadHome();
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("离线状态"), 30000);
    const QString offlineAgain = page->View()->url().toString();
    const QString retryAgain = offlineAgain.mid(offlineAgain.indexOf("url=") + 4);
    QVERIFY2(m_server.start({QStringLiteral("--port"), QString::number(port)}), qPrintable(m_server.errorText()));
    // Clicking retry loads exactly the retry address, and that address becomes LastUrl.
    Evaluate(page->View()->page()->mainFrame(), "document.getElementById('retry').click()");
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("课程中心"), 30000);
    QCOMPARE(page->View()->url().toString(), retryAgain);
    QCOMPARE(page->LastUrl(), retryAgain);
}

void TestWebPages::offlinePageLooksAndLinksAsIntended()
{
    // The centre link is observed through three recording pages: the main widget gets "SwitchPage
    // user", the one named "user" gets "SwitchPage download", and the one named "download" gets
    // "SwitchPage downall".
    RecordingPage mainWindow;
    SetMainWidget(&mainWindow);
    RecordingPage user(QStringLiteral("user"));
    RecordingPage download(QStringLiteral("download"));

    QScopedPointer<MessagePage> page(new MessagePage);
    page->View()->setUrl(QUrl::fromEncoded(ServerWebPage::OfflineUrl(deadAddress() + "html/x/").toUtf8()));
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("离线状态"), 30000);
    QWebFrame *frame = page->View()->page()->mainFrame();
    // The image must finish loading before its naturalWidth is read.
    QTRY_VERIFY(Evaluate(frame, "document.images[0].complete").toBool());

    // Returns the computed value of a CSS property for the first element that matches the
    // selector.
    const auto style = [frame](const QString &selector, const QString &property) {
        return Evaluate(frame, QStringLiteral("window.getComputedStyle(document.querySelector('%1')).%2")
                                   .arg(selector, property))
            .toString();
    };
    // Computed colours come back in rgb() form, so they are compared that way.
    QCOMPARE(style("body", "backgroundColor"), QString("rgb(14, 27, 28)"));
    QCOMPARE(style("body", "color"), QString("rgb(102, 102, 102)"));
    QCOMPARE(style("body", "fontSize"), QString("14px"));
    QCOMPARE(style("body", "webkitUserSelect"), QString("none"));
    QCOMPARE(style("#retry", "color"), QString("rgb(255, 255, 255)"));
    QCOMPARE(style("#center", "color"), QString("rgb(103, 192, 72)"));
    QVERIFY2(Evaluate(frame, "document.images[0].naturalWidth").toInt() > 0, "the offline icon is missing");
    const QString text = Evaluate(frame, "document.body.innerText").toString().simplified();
    QVERIFY2(text.contains("网络出现异常，页面无法显示，点击 刷新重试"), qPrintable(text));
    QVERIFY2(text.contains("您也可以到 学员中心 学习课程"), qPrintable(text));
    QVERIFY(SeesBridge(frame));

    // "学员中心" goes to the user centre's download list through the router.
    Evaluate(frame, "document.getElementById('center').click()");
    QTRY_VERIFY(user.calls.contains("SwitchPage download"));
    QVERIFY(mainWindow.calls.contains("SwitchPage user"));
    QTRY_VERIFY(download.calls.contains("SwitchPage downall"));
    // Following the link routes inside the application and leaves this view on the offline page.
    QCOMPARE(page->View()->title(), QString("离线状态"));
    // Unregisters the stack-local main widget before it goes out of scope.
    SetMainWidget(nullptr);
}

void TestWebPages::offlinePageRetryFollowsWebAddressesOnly_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("follows");
    // Retry follows only http or https addresses, and the key is also accepted in capitals;
    // javascript: and file: addresses, or a missing key, leave the page where it is. %1 is
    // replaced by the server's base URL.
    QTest::newRow("school page") << "url=%1html/Home/index/?token=a+b/c==" << true;
    QTest::newRow("name in capitals") << "URL=%1Help.aspx" << true;
    QTest::newRow("script address") << "url=javascript:document.title='taken'" << false;
    QTest::newRow("local file") << "url=file:///etc/hostname" << false;
    QTest::newRow("no address") << "other=1" << false;
}

void TestWebPages::offlinePageRetryFollowsWebAddressesOnly()
{
    QFETCH(QString, query);
    QFETCH(bool, follows);
    QScopedPointer<MessagePage> page(new MessagePage);
    // The query is used already encoded, so "+" and "=" in the token reach the page as written.
    const QString offline = "qrc:/html/unconnect.html?" + QString(query).replace("%1", m_server.baseUrl());
    page->View()->setUrl(QUrl::fromEncoded(offline.toUtf8()));
    QTRY_COMPARE_WITH_TIMEOUT(page->View()->title(), QString("离线状态"), 30000);
    QSignalSpy started(page->View(), &QWebView::loadStarted);
    Evaluate(page->View()->page()->mainFrame(), "document.getElementById('retry').click()");
    if (follows) {
        QTRY_VERIFY_WITH_TIMEOUT(page->View()->url().toString().startsWith(m_server.baseUrl()), 30000);
    } else {
        // Waits long enough for any load the click might have started to show.
        QTest::qWait(1000);
        QCOMPARE(page->View()->title(), QString("离线状态"));
        QVERIFY(page->View()->url().toString().startsWith("qrc:/html/unconnect.html"));
    }
}

QTEST_MAIN(TestWebPages)
#include "tst_webpages.moc"
