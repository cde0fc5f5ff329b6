/*
 * Checks which documents get the script object, first directly on a table of addresses and then in
 * a live view. The live tests move between the demo school and a second loopback site, and add
 * frames of each origin. The school address, user and password are set before the single shared
 * page is created. The foreign server listens on its own port, so it is a different origin. Each
 * live test starts by loading the school's personal page.
 */
#include "core/AppValues.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/web/ForeignServer.h"
#include "tests/web/WebTesting.h"
#include "web/BridgeOrigin.h"
#include "web/PersonalPage.h"

#include <QScopedPointer>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

// Only the school's own documents and the offline page reach the script
// object; pages of any other origin, in the view or in a frame, do not.
class TestBridgeOrigin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void trustedAddresses_data();
    void trustedAddresses();
    void pageOfAnotherOriginInTheSameView();
    void framesAreCheckedOneByOne();

private:
    // Main frame of the one page view that every live test shares.
    QWebFrame *frame() const { return m_page->View()->page()->mainFrame(); }
    void loadSchoolPage();
    // Adds an iframe to the main document and waits for its document.
    QWebFrame *addFrame(const QString &address);

    TestEnvironment m_env;
    DemoServer m_server;
    QScopedPointer<ForeignServer> m_foreign;
    QScopedPointer<PersonalPage> m_page;
};

void TestBridgeOrigin::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    // Set before the PersonalPage is created at the end of this method.
    qputenv("VANTRO_SERVER", m_server.baseUrl().toUtf8());
    TestEnvironment::UseUser(m_server.student().code);
    SetAppValue(QStringLiteral("password"), m_server.student().password);
    m_foreign.reset(new ForeignServer(
        "<html><head><title>elsewhere</title></head><body><p>another site</p></body></html>"));
    QVERIFY(m_foreign->isListening());
    m_page.reset(new PersonalPage);
}

void TestBridgeOrigin::trustedAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("trusted");
    const QString port = QString::number(m_server.port());
    QTest::newRow("school page") << m_server.baseUrl() + "html/Center/Users/?token=x" << true;
    QTest::newRow("school site page") << m_server.baseUrl() + "Help.aspx" << true;
    QTest::newRow("host in capitals") << "HTTP://127.0.0.1:" + port + "/x" << true;
    QTest::newRow("offline page") << "qrc:/html/unconnect.html?url=http://127.0.0.1:1/" << true;
    QTest::newRow("other port") << m_foreign->baseUrl() + "html/Center/Users/" << false;
    QTest::newRow("other host") << "http://localhost:" + port + "/x" << false;
    QTest::newRow("other scheme") << "https://127.0.0.1:" + port + "/x" << false;
    QTest::newRow("default port") << "http://127.0.0.1/x" << false;
    QTest::newRow("other resource") << "qrc:/html/other.html" << false;
    // The same resource path is refused with a host or under file:, so the path alone does not
    // make an address trusted.
    QTest::newRow("resource with host") << "qrc://evil/html/unconnect.html" << false;
    QTest::newRow("local file") << "file:///html/unconnect.html" << false;
    QTest::newRow("blank") << "about:blank" << false;
    QTest::newRow("data") << "data:text/html,<p>x</p>" << false;
    QTest::newRow("nothing") << "" << false;
}

void TestBridgeOrigin::trustedAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, trusted);
    QCOMPARE(BridgeOrigin::IsTrusted(QUrl(address)), trusted);
}

void TestBridgeOrigin::loadSchoolPage()
{
    // Activation loads the personal page; the wait on its title allows up to 30 seconds.
    m_page->SwitchActive();
    QTRY_COMPARE_WITH_TIMEOUT(m_page->View()->title(), QString("个人信息"), 30000);
}

QWebFrame *TestBridgeOrigin::addFrame(const QString &address)
{
    // The child count is taken first, so the new frame can be recognised as the last child once
    // the count grows.
    const int before = frame()->childFrames().size();
    Evaluate(frame(), QStringLiteral("var f=document.createElement('iframe');f.src='%1';"
                                     "document.body.appendChild(f);")
                          .arg(address));
    // Two waits, each up to 30 seconds: one for the frame to exist and one for its document to
    // reach the requested address and finish loading. Either timeout returns null, which callers
    // check.
    if (!QTest::qWaitFor([&] { return frame()->childFrames().size() > before; }, 30000))
        return nullptr;
    QWebFrame *child = frame()->childFrames().last();
    const bool loaded = QTest::qWaitFor(
        [&] {
            // The base URL must equal the address string exactly, so callers pass addresses
            // already in the form QUrl prints them.
            return child->baseUrl().toString() == address
                && Evaluate(child, "document.readyState").toString() == QLatin1String("complete");
        },
        30000);
    return loaded ? child : nullptr;
}

void TestBridgeOrigin::pageOfAnotherOriginInTheSameView()
{
    loadSchoolPage();
    QVERIFY(SeesBridge(frame()));

    m_page->View()->setUrl(QUrl(m_foreign->baseUrl() + "landing"));
    QTRY_COMPARE_WITH_TIMEOUT(m_page->View()->title(), QString("elsewhere"), 30000);
    QVERIFY(!SeesBridge(frame()));
    // Neither the window property nor the bare name exists in the foreign document.
    QCOMPARE(Evaluate(frame(), "typeof JsExtObj").toString(), QString("undefined"));

    // A school link followed from there gets it again.
    m_page->View()->setUrl(QUrl(m_server.baseUrl() + "Help.aspx"));
    // Same view, back on a school address: the object is attached again after the foreign page.
    QTRY_COMPARE_WITH_TIMEOUT(m_page->View()->title(), QString("帮助中心"), 30000);
    QVERIFY(SeesBridge(frame()));
}

void TestBridgeOrigin::framesAreCheckedOneByOne()
{
    loadSchoolPage();
    QWebFrame *foreign = addFrame(m_foreign->baseUrl() + "framed");
    QVERIFY(foreign);
    // The foreign server really received the frame's request, so the frame holds its page and not
    // an error page.
    QVERIFY(m_foreign->paths.contains("/framed"));
    QVERIFY(!SeesBridge(foreign));
    // Nor can it reach the school document's object through its parent.
    QVERIFY(Evaluate(foreign, "(function(){try{return typeof parent.JsExtObj;}catch(e){return 'refused';}})()")
                .toString()
            != QLatin1String("object"));
    // The main school document keeps its object while its foreign child has none.
    QVERIFY(SeesBridge(frame()));

    QWebFrame *school = addFrame(m_server.baseUrl() + "Help.aspx");
    QVERIFY(school);
    QVERIFY(SeesBridge(school));
    // The school frame's object answers with the student's code, so it is a working object and not
    // just a defined name.
    QCOMPARE(Evaluate(school, "JsExtObj.GetUserName()").toString(), m_server.student().code);
}

QTEST_MAIN(TestBridgeOrigin)
#include "tst_bridgeorigin.moc"
