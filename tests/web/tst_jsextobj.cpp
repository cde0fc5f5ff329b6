/*
 * Drives the script object from real school pages served by the demo server. Each test runs script
 * in the shared personal page or a catalogue page. It then checks the database, the server's
 * request log, recording pages registered by name, desktop-services URL handlers or the debug log.
 * initTestCase logs the student in, points the video cache into the test environment, stores the
 * class list and loads the page once. init then empties VideoList and the request log, so rows and
 * requests come only from the running test.
 */
#include "tests/support/StoredVideoRow.h"
#include "core/AppValues.h"
#include "shell/MainWidgetPointer.h"
#include "store/ClassRecords.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/VideoRecords.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DebugLineCollector.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/web/RecordingPage.h"
#include "tests/web/WebTesting.h"
#include "web/JsExtObj.h"
#include "web/LessonsPage.h"
#include "web/PersonalPage.h"

#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopedPointer>
#include <QSqlQuery>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

namespace {

} // namespace

// Receives what the bridge hands to the system's browser.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    // Every URL handed over, in order of arrival.
    QList<QUrl> opened;
public slots:
    // Matches the slot name "open" passed to setUrlHandler.
    void open(const QUrl &url) { opened << url; }
};

// The script object as the school's pages use it: called from the scripts of
// real pages served by the demo school, with the real download queue behind it.
class TestJsExtObj : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void downloadButtonOfTheCatalogueDownloadsTheVideo();
    void getVideoInfo_data();
    void getVideoInfo();
    void callPageRoutes_data();
    void callPageRoutes();
    void playVideoReachesThePlayerPage();
    void notifyNewsReachesTheUserCentre_data();
    void notifyNewsReachesTheUserCentre();
    void userNameAndPassword();
    void openWindowOpensWebAddressesOnly_data();
    void openWindowOpensWebAddressesOnly();
    void everyOperationLogsItsName();

private:
    // The shared personal page's main frame; script() runs code there.
    QWebFrame *frame() const { return m_page->View()->page()->mainFrame(); }
    QVariant script(const QString &text) const { return Evaluate(frame(), text); }
    QJsonObject callServer(const QString &action);

    TestEnvironment m_env;
    DemoServer m_server;
    QScopedPointer<PersonalPage> m_page;
};

QJsonObject TestJsExtObj::callServer(const QString &action)
{
    // Calls the demo server directly, outside any page, to fetch data such as the class list.
    return ClientCall(m_server.baseUrl(), action);
}

void TestJsExtObj::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    qputenv("VANTRO_SERVER", m_server.baseUrl().toUtf8());
    TestEnvironment::UseUser(m_server.student().code);
    SetAppValue(QStringLiteral("password"), m_server.student().password);
    InitDefaultSettings();
    // Downloads go under the test environment's videos folder, set both as an app value and as a
    // user value.
    SetAppValue(QStringLiteral("settings_cachepath"), m_env.path("videos"));
    SetUserValue(QStringLiteral("settings_cachepath"), m_env.path("videos"));
    const QJsonObject classes = callServer(QStringLiteral("GetClassList"));
    QVERIFY(classes.value(QStringLiteral("Data")).isArray());
    // The class list is stored from the server's Data array before the page is opened.
    SaveClassList(classes.value(QStringLiteral("Data")));

    // One school page whose script the tests run.
    m_page.reset(new PersonalPage);
    m_page->SwitchActive();
    QTRY_COMPARE_WITH_TIMEOUT(m_page->View()->title(), QString("个人信息"), 30000);
    QVERIFY(SeesBridge(frame()));
}

void TestJsExtObj::init()
{
    // Each test starts with no video rows and an empty request log.
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    QSqlQuery(db).exec(QStringLiteral("delete from VideoList"));
    m_server.clearRequestLog();
}

void TestJsExtObj::cleanupTestCase()
{
    m_page.reset();
}

void TestJsExtObj::downloadButtonOfTheCatalogueDownloadsTheVideo()
{
    LessonsPage lessons;
    QTRY_COMPARE_WITH_TIMEOUT(lessons.View()->title(), QString("课程中心"), 30000);
    QWebFrame *catalogue = lessons.View()->page()->mainFrame();
    // The catalogue's first video row; its data-vid and data-name attributes give the id and title
    // the download must carry.
    const QString row = QStringLiteral("document.querySelector('tr.video')");
    const QString videoId = Evaluate(catalogue, row + ".getAttribute('data-vid')").toString();
    const QString title = Evaluate(catalogue, row + ".getAttribute('data-name')").toString();
    QVERIFY(!videoId.isEmpty());

    // The student clicks the row's download button.
    Evaluate(catalogue, row + ".querySelector('.download').click()");
    // The row exists with its title right after the click, before any download request. The
    // GetVideo request with the same vid then follows, and the row's status reaches 6 within 60
    // seconds.
    QCOMPARE(StoredVideoRow(videoId).value("title").toString(), title);
    QTRY_VERIFY_WITH_TIMEOUT(!m_server.requestLog("GetVideo").isEmpty(), 30000);
    QCOMPARE(m_server.requestLog("GetVideo").first().value("params").toObject().value("vid").toString(), videoId);
    QTRY_COMPARE_WITH_TIMEOUT(StoredVideoRow(videoId).value("status").toInt(), 6, 60000);
    // The page follows the row through GetVideoInfo.
    QTRY_COMPARE_WITH_TIMEOUT(Evaluate(catalogue, "byId('status-" + videoId + "').innerHTML").toString(),
                              QString("已下载"), 30000);
}

void TestJsExtObj::getVideoInfo_data()
{
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("expected");
    // rows: "id status totalsize downsize"; expected: sorted keys | id,status,totalsize,downsize
    QTest::newRow("one row") << QStringList{"20001 4 1000 250", "20002 6 9 9"} << "20001"
                             << "downsize,id,status,totalsize|20001,4,1000,250";
    QTest::newRow("no row") << QStringList{"20002 6 9 9"} << "20001" << "|";
    QTest::newRow("two rows") << QStringList{"20001 4 1000 250", "20001 6 1000 1000"} << "20001" << "|";
    // An id holding quotes matches no row and yields an empty object.
    QTest::newRow("quote in the id") << QStringList{"20001 4 1000 250"} << "x' or '1'='1" << "|";
    QTest::newRow("empty id") << QStringList{"20001 4 1000 250"} << "" << "|";
}

void TestJsExtObj::getVideoInfo()
{
    QFETCH(QStringList, rows);
    QFETCH(QString, asked);
    QFETCH(QString, expected);
    QSqlDatabase db = DefaultConnection();
    OpenCurrentUserDatabase(db);
    // Two rows for one id cannot be written into our table; a file from
    // elsewhere may hold a table without the key.
    const bool keyless = QTest::currentDataTag() == QLatin1String("two rows");
    if (keyless) {
        QVERIFY(QSqlQuery(db).exec("alter table VideoList rename to VideoListKeyed"));
        QVERIFY(QSqlQuery(db).exec("create table VideoList as select * from VideoListKeyed where 0"));
    }
    for (const QString &row : rows) {
        // The four fields are bound in column order: id, status, totalsize, downsize.
        const QStringList fields = row.split(' ');
        QSqlQuery insert(db);
        insert.prepare("insert into VideoList (id, status, totalsize, downsize) values (?, ?, ?, ?)");
        for (const QString &field : fields)
            insert.addBindValue(field);
        QVERIFY(insert.exec());
    }
    // The asked id is JSON-encoded as a one-element array and the brackets are cut off. This
    // leaves a quoted, escaped script string, so x' or '1'='1 arrives as one literal.
    const QString shown = script(QStringLiteral("(function(){var i=JsExtObj.GetVideoInfo(%1);"
                                                "var k=Object.keys(i).sort().join(',');"
                                                "return k+'|'+(k?[i.id,i.status,i.totalsize,i.downsize].join(','):'');})()")
                                     .arg(QString::fromUtf8(QJsonDocument(QJsonArray{asked}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)))
                              .toString();
    // The keyed table is restored before comparing, since a failing QCOMPARE returns early and
    // would leave the keyless table for later tests.
    if (keyless) {
        OpenCurrentUserDatabase(db);
        QVERIFY(QSqlQuery(db).exec("drop table VideoList"));
        QVERIFY(QSqlQuery(db).exec("alter table VideoListKeyed rename to VideoList"));
    }
    QCOMPARE(shown, expected);
}

void TestJsExtObj::callPageRoutes_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QStringList>("mainCalls");
    QTest::addColumn<QStringList>("userCalls");
    QTest::addColumn<QStringList>("lessonsCalls");
    // "page:/A/B" gives the main window "SwitchPage A" and page A "SwitchPage B". A "::" part goes
    // to ParseParam, and an address that is not a page reaches nobody.
    QTest::newRow("download list") << "page:/user/download" << QStringList{"SwitchPage user"}
                                   << QStringList{"SwitchPage download"} << QStringList();
    QTest::newRow("reload catalogue") << "page:/lessons::reload_page" << QStringList{"SwitchPage lessons"}
                                      << QStringList() << QStringList{"ParseParam reload_page"};
    QTest::newRow("player") << "page:/player" << QStringList{"SwitchPage player"} << QStringList() << QStringList();
    QTest::newRow("not a page address") << "http://example.invalid/" << QStringList() << QStringList()
                                        << QStringList();
}

void TestJsExtObj::callPageRoutes()
{
    QFETCH(QString, address);
    QFETCH(QStringList, mainCalls);
    QFETCH(QStringList, userCalls);
    QFETCH(QStringList, lessonsCalls);
    RecordingPage mainWindow;
    SetMainWidget(&mainWindow);
    RecordingPage user(QStringLiteral("user"));
    RecordingPage lessons(QStringLiteral("lessons"));
    RecordingPage download(QStringLiteral("download"));
    RecordingPage player(QStringLiteral("player"));
    script(QStringLiteral("JsExtObj.CallPage('%1')").arg(address));
    // The router queues its calls: they arrive once the script has returned.
    QTest::qWait(200);
    // QTRY keeps waiting past the fixed pause in case the queued calls are slower.
    QTRY_COMPARE(mainWindow.calls, mainCalls);
    QCOMPARE(user.calls, userCalls);
    QCOMPARE(lessons.calls, lessonsCalls);
    // Unset so later tests do not reach this destroyed stack object.
    SetMainWidget(nullptr);
}

void TestJsExtObj::playVideoReachesThePlayerPage()
{
    RecordingPage mainWindow;
    SetMainWidget(&mainWindow);
    {
        RecordingPage player(QStringLiteral("player"));
        script(QStringLiteral("JsExtObj.PlayVideo('10002')"));
        // Checked at once, without waiting, so PlayVideo reaches the player directly and is not
        // queued like CallPage.
        QCOMPARE(player.calls, QStringList{"PlayVideo 10002"});
        // Playing does not switch pages by itself.
        QTest::qWait(200);
        QCOMPARE(mainWindow.calls, QStringList());
    }
    // Without a player page the call goes nowhere, quietly.
    {
        DebugLineCollector log;
        script(QStringLiteral("JsExtObj.PlayVideo('10002')"));
        // Once the scoped player page is gone, the call leaves only this debug line.
        QVERIFY(log.Contains("PlayVideo: no player page"));
    }
    SetMainWidget(nullptr);
}

void TestJsExtObj::notifyNewsReachesTheUserCentre_data()
{
    QTest::addColumn<bool>("withUserCentre");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("stored");
    // A number and a quoted number both reach NotifyNews as the same integer and are stored as
    // that text; zero is delivered too.
    QTest::newRow("number") << true << "3" << QStringList{"NotifyNews 3"} << "3";
    QTest::newRow("text") << true << "'4'" << QStringList{"NotifyNews 4"} << "4";
    QTest::newRow("zero") << true << "0" << QStringList{"NotifyNews 0"} << "0";
    // Without a user centre, userNotice keeps the "unchanged" marker.
    QTest::newRow("no user centre") << false << "5" << QStringList() << "unchanged";
}

void TestJsExtObj::notifyNewsReachesTheUserCentre()
{
    QFETCH(bool, withUserCentre);
    QFETCH(QString, argument);
    QFETCH(QStringList, calls);
    QFETCH(QString, stored);
    // The marker shows whether the call wrote the value at all.
    SetAppValue(QStringLiteral("userNotice"), QStringLiteral("unchanged"));
    // Null when there is no user centre; otherwise the page is registered for the call and deleted
    // at the end of the test.
    QScopedPointer<RecordingPage> user(withUserCentre ? new RecordingPage(QStringLiteral("user")) : nullptr);
    script(QStringLiteral("JsExtObj.NotifyNews(%1)").arg(argument));
    QCOMPARE(user ? user->calls : QStringList(), calls);
    QCOMPARE(AppValue(QStringLiteral("userNotice")).toString(), stored);
}

void TestJsExtObj::userNameAndPassword()
{
    QCOMPARE(script("JsExtObj.GetUserName()").toString(), m_server.student().code);
    QCOMPARE(script("JsExtObj.GetPassword()").toString(), m_server.student().password);
    // The school's personal page shows the saved password when asked.
    script("byId('showPassword').click()");
    QCOMPARE(script("byId('clientPassword').textContent").toString(), m_server.student().password);
    QCOMPARE(script("byId('clientUser').textContent").toString(), m_server.student().code);
}

void TestJsExtObj::openWindowOpensWebAddressesOnly_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    QTest::newRow("http") << "http://127.0.0.1:1/Help.aspx" << true;
    QTest::newRow("https") << "https://127.0.0.1:1/GetPassword.aspx" << true;
    // Only http and https are handed on; file, mailto and empty addresses are not.
    QTest::newRow("local file") << "file:///etc/hostname" << false;
    QTest::newRow("mail") << "mailto:someone@example.invalid" << false;
    QTest::newRow("empty") << "" << false;
}

void TestJsExtObj::openWindowOpensWebAddressesOnly()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    BrowserStandIn browser;
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), &browser, "open");
    script(QStringLiteral("JsExtObj.OpenWindow('%1')").arg(address));
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    // Opened exactly once, with the same URL.
    QCOMPARE(browser.opened, opened ? QList<QUrl>{QUrl(address)} : QList<QUrl>());
}

void TestJsExtObj::everyOperationLogsItsName()
{
    BrowserStandIn browser;
    // Keeps OpenWindow from reaching the real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    QStringList lines;
    {
        DebugLineCollector log;
        script("JsExtObj.CallPage('page:/none'); JsExtObj.GetVideoInfo('31'); JsExtObj.GetUserName();"
           "JsExtObj.GetPassword(); JsExtObj.OpenWindow('http://127.0.0.1:1/'); JsExtObj.PlayVideo('32');"
               "JsExtObj.NotifyNews(0); JsExtObj.DownloadVideo('', 'nothing');");
        // Lines are copied before the collector ends with its block.
        lines = log.Lines();
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    const QString log = lines.join('\n');
    // Each line is the operation's name followed by its argument as QVariant debug text; script
    // numbers arrive as double, so NotifyNews(0) logs "QVariant(double, 0)".
    for (const char *line : {"CallPage QVariant(QString, \"page:/none\")", "GetVideoInfo QVariant(QString, \"31\")",
                             "GetUserName", "GetPassword", "OpenWindow QVariant(QString, \"http://127.0.0.1:1/\")",
                             "PlayVideo QVariant(QString, \"32\")", "NotifyNews QVariant(double, 0)",
                             "DownloadVideo QVariant(QString, \"\")"})
        QVERIFY2(lines.contains(QLatin1String(line)), qPrintable(line + QStringLiteral(" missing in\n") + log));
    // An empty id is refused instead of becoming a row.
    QVERIFY(StoredVideoRow(QString()).isEmpty());
}

QTEST_MAIN(TestJsExtObj)
#include "tst_jsextobj.moc"
