// The demo server's reading of request tokens, against an encoder written here
// from the wire format: every way a token can be wrong is refused with a
// Chinese message and a code other than "200" and "500", never a crash.

#include "tests/support/SchoolRequest.h"
#include "tests/support/DemoServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using namespace SchoolRequest;

// Each test sends hand-built tokens to the shared server and checks the reply envelope's Code,
// Message and Data.
class TestServerToken : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void refusals_data();
    void refusals();
    void ambiguousValuesAreReadBySignature();
    void sameAddressTwiceWithinWindow();
    void pageTokenIsChecked();

private:
    QString login(const Parameters &parameters) const;
    // True if any character lies in the CJK Unified Ideographs block, U+4E00 to U+9FFF. Every
    // reply's Message must pass this, whatever its code.
    static bool HasChinese(const QString &text);

    DemoServer m_server;
};

void TestServerToken::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    // At least two students are needed. Rows use student 1's password, and
    // sameAddressTwiceWithinWindow logs in as student 1.
    QVERIFY(m_server.students().size() >= 2);
}

QString TestServerToken::login(const Parameters &parameters) const
{
    return Address(m_server.baseUrl(), QStringLiteral("Open"), QStringLiteral("UserLogin"), parameters);
}

bool TestServerToken::HasChinese(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

void TestServerToken::refusals_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("code"); // "" = any refusal

    const DemoServer::Student student = m_server.student(0);
    // The bare address ending in "token=". Rows append hand-made tokens to it and bypass Address,
    // so malformed ciphers and texts can be sent.
    const QString base = m_server.baseUrl() + QStringLiteral("Open/UserLogin/?token=");
    const Parameters good = Common(student.code, student.password);
    const Parameters sorted = Sorted(good);
    // Replaces the value of every parameter with that name and keeps their order. A name that is
    // not present leaves the set unchanged.
    const auto withValue = [&](const QString &name, const QString &value) {
        Parameters changed = good;
        for (auto &parameter : changed) {
            if (parameter.first == name)
                parameter.second = value;
        }
        return changed;
    };
    const auto without = [&](const QString &name) {
        Parameters changed;
        for (const auto &parameter : good) {
            if (parameter.first != name)
                changed.append(parameter);
        }
        return changed;
    };
    // Encrypts the given text as it is, with no signature appended, so each row chooses exactly
    // what the server decrypts.
    const auto rawToken
        = [](const QByteArray &plain) { return QString::fromLatin1(Encrypt(plain).toBase64()); };

    QTest::newRow("valid") << login(good) << "200";
    // The user field also accepts the student's mobile number. refusals then checks that Data
    // still carries the student code.
    QTest::newRow("mobile number as user")
        << login(withValue(QStringLiteral("user"), student.mobile)) << "200";
    // The third argument of Common shifts the timestamp in milliseconds: -9*60*1000 is -540000,
    // nine minutes in the past. Nine minutes passes and eleven fails, in either direction.
    QTest::newRow("nine minutes old")
        << login(Common(student.code, student.password, -9 * 60 * 1000)) << "200";
    QTest::newRow("missing token") << m_server.baseUrl() + QStringLiteral("Open/UserLogin/") << "401";
    QTest::newRow("empty token") << base << "401";
    QTest::newRow("not base64") << base + QStringLiteral("@@@@****") << "401";
    QTest::newRow("base64 of a partial block") << base + QStringLiteral("QUJDRA==") << "401";
    // Only the first 16 bytes of the cipher are kept. The code is left empty because any refusal
    // other than "200" and "500" is accepted.
    QTest::newRow("cut cipher text") << base
            + QString::fromLatin1(
                Encrypt(QueryText(sorted) + "&sign=" + Signature(sorted)).left(16).toBase64())
                                     << "";
    // Encrypted with a different 32-byte key, so decryption cannot give the expected text. Again
    // any refusal code is accepted.
    QTest::newRow("another key") << base
            + QString::fromLatin1(Encrypt(QueryText(sorted) + "&sign=" + Signature(sorted),
                QByteArray("0123456789abcdef0123456789abcdef"))
                                      .toBase64())
                                 << "";
    QTest::newRow("no signature") << base + rawToken(QueryText(sorted)) << "403";
    QTest::newRow("signature not hexadecimal")
        << base + rawToken(QueryText(sorted) + "&sign=zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz") << "403";
    QTest::newRow("signature of other values") << base
            + rawToken(
                QueryText(sorted) + "&sign=" + Signature(Sorted(withValue(QStringLiteral("pwd"), "x"))))
                                               << "403";
    // A plain MD5 of the query text is refused, so the server's expected signature covers more
    // than the text alone.
    QTest::newRow("signature without the suffix") << base
            + rawToken(QueryText(sorted)
                + "&sign=" + QCryptographicHash::hash(QueryText(sorted), QCryptographicHash::Md5).toHex())
                                                  << "403";
    QTest::newRow("wrong usermark") << login(withValue(QStringLiteral("usermark"), QStringLiteral("plzk1")))
                                    << "403";
    QTest::newRow("no usermark") << login(without(QStringLiteral("usermark"))) << "403";
    QTest::newRow("eleven minutes old")
        << login(Common(student.code, student.password, -11 * 60 * 1000)) << "403";
    QTest::newRow("eleven minutes ahead")
        << login(Common(student.code, student.password, 11 * 60 * 1000)) << "403";
    // A seconds count read as milliseconds falls far outside the window, so it is refused like a
    // stale timestamp.
    QTest::newRow("timestamp in seconds")
        << login(withValue(QStringLiteral("timestamp"), QString::number(QDateTime::currentSecsSinceEpoch())))
        << "403";
    QTest::newRow("timestamp not a number")
        << login(withValue(QStringLiteral("timestamp"), QStringLiteral("12ab"))) << "403";
    QTest::newRow("no timestamp") << login(without(QStringLiteral("timestamp"))) << "403";
    QTest::newRow("unknown user") << login(withValue(QStringLiteral("user"), QStringLiteral("nobody")))
                                  << "401";
    // User codes are compared case-sensitively: the upper-cased code counts as an unknown user.
    QTest::newRow("user code in other case")
        << login(withValue(QStringLiteral("user"), student.code.toUpper())) << "401";
    QTest::newRow("wrong password") << login(
        withValue(QStringLiteral("pwd"), student.password + QLatin1Char('x')))
                                    << "401";
    QTest::newRow("empty password") << login(withValue(QStringLiteral("pwd"), QString())) << "401";
    QTest::newRow("another student's password")
        << login(withValue(QStringLiteral("pwd"), m_server.student(1).password)) << "401";
    QTest::newRow("no user") << login(without(QStringLiteral("user"))) << "401";
}

void TestServerToken::refusals()
{
    QFETCH(QString, address);
    QFETCH(QString, code);

    const QJsonObject reply = GetJson(address);
    // Each reply, valid or refused, must be a JSON object with Code.
    QVERIFY2(reply.contains(QStringLiteral("Code")), "every answer is an envelope");
    const QString replyCode = reply.value(QStringLiteral("Code")).toString();
    const QString message = reply.value(QStringLiteral("Message")).toString();
    QVERIFY2(HasChinese(message), qPrintable(message));
    if (code.isEmpty()) {
        QVERIFY(replyCode != QStringLiteral("200"));
        QVERIFY(replyCode != QStringLiteral("500"));
    } else {
        QCOMPARE(replyCode, code);
    }
    // Only the "200" rows may carry Data, and there USER_CODE must be student 0's code, even when
    // the mobile number was sent as user.
    if (code == QStringLiteral("200")) {
        QCOMPARE(reply.value(QStringLiteral("Data")).toObject().value(QStringLiteral("USER_CODE")).toString(),
            m_server.student(0).code);
    } else {
        QVERIFY(!reply.contains(QStringLiteral("Data")));
    }
}

void TestServerToken::ambiguousValuesAreReadBySignature()
{
    const DemoServer::Student student = m_server.student(0);
    // Values with "&" and "=" travel unescaped; the signature tells the server
    // which reading was sent. A long value also pushes the text over several
    // blocks; try lengths until the query text fills whole blocks exactly.
    QString filler;
    Parameters parameters;
    // Each 'f' added to the filler makes the text one byte longer. Sixteen tries therefore reach
    // every remainder mod 16, and the loop stops once the signed text fills whole 16-byte blocks
    // exactly.
    for (int i = 0; i < 16; ++i) {
        parameters = Common(student.code, student.password);
        parameters.append({ QStringLiteral("note"), QStringLiteral("a&b=c&&=d=") + filler });
        parameters.append({ QStringLiteral("zz"), QStringLiteral("=x&y") });
        const Parameters sorted = Sorted(parameters);
        if ((QueryText(sorted) + "&sign=" + Signature(sorted)).size() % 16 == 0)
            break;
        filler += QLatin1Char('f');
    }
    const Parameters sorted = Sorted(parameters);
    // Repeats the length check outside the loop, so the test fails if no length was found.
    QCOMPARE((QueryText(sorted) + "&sign=" + Signature(sorted)).size() % 16, 0);
    // Clearing the log leaves only this login's entry to read back.
    m_server.clearRequestLog();
    const QJsonObject reply = GetJson(login(parameters));
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
    const QList<QJsonObject> log = m_server.requestLog(QStringLiteral("UserLogin"));
    QCOMPARE(log.size(), 1);
    // The parameters as the server split them. Matching values with unescaped "&" and "=" show
    // that it picked the reading the signature confirms.
    const QJsonObject sent = log.first().value(QStringLiteral("params")).toObject();
    QCOMPARE(sent.value(QStringLiteral("note")).toString(), QStringLiteral("a&b=c&&=d=") + filler);
    QCOMPARE(sent.value(QStringLiteral("zz")).toString(), QStringLiteral("=x&y"));
    QCOMPARE(sent.value(QStringLiteral("pwd")).toString(), student.password);

    // A token holding "+" works whether sent raw or percent-encoded.
    QString token;
    // Adds a counter parameter "n" until the base64 token contains '+', for at most 200 tries. A
    // raw '+' in a query string is often decoded as a space, so both forms are sent.
    for (int i = 0; i < 200 && !token.contains(QLatin1Char('+')); ++i) {
        parameters = Common(student.code, student.password);
        parameters.append({ QStringLiteral("n"), QString::number(i) });
        token = Token(parameters);
    }
    QVERIFY(token.contains(QLatin1Char('+')));
    const QString base = m_server.baseUrl() + QStringLiteral("Open/UserLogin/?token=");
    QCOMPARE(GetJson(base + token).value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
    QCOMPARE(GetJson(base + QString::fromLatin1(QUrl::toPercentEncoding(token)))
                 .value(QStringLiteral("Code"))
                 .toString(),
        QStringLiteral("200"));
}

void TestServerToken::sameAddressTwiceWithinWindow()
{
    // The login sends three actions with one parameter set (one timestamp).
    const DemoServer::Student student = m_server.student(1);
    const Parameters parameters = Common(student.code, student.password);
    // UserLogin is sent again at the end with the same parameter set, and so the same timestamp. A
    // repeated address within the time window must still get "200".
    for (const QString &action : { QStringLiteral("UserLogin"), QStringLiteral("GetClassList"),
             QStringLiteral("GetVideoRecord"), QStringLiteral("UserLogin") }) {
        const QJsonObject reply
            = GetJson(Address(m_server.baseUrl(), QStringLiteral("Open"), action, parameters));
        QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
    }
}

void TestServerToken::pageTokenIsChecked()
{
    const DemoServer::Student student = m_server.student(0);
    int status = 0;
    // Get stores the HTTP status in status. A page load with a good token gets 200 and includes
    // the bridge name JsExtObj.
    const QByteArray good = Get(Address(m_server.baseUrl(), QStringLiteral("html"),
                                    QStringLiteral("Home/index"), Common(student.code, student.password)),
        &status);
    QCOMPARE(status, 200);
    QVERIFY(good.contains("JsExtObj"));
    const QByteArray refused
        = Get(Address(m_server.baseUrl(), QStringLiteral("html"), QStringLiteral("Home/index"),
                  Common(student.code, QStringLiteral("wrong"))),
            &status);
    // A wrong password on a page gets HTTP 403 with the refusal text, and none of the page's
    // bridge calls such as DownloadVideo.
    QCOMPARE(status, 403);
    QVERIFY(QString::fromUtf8(refused).contains(QStringLiteral("用户名或密码错误")));
    QVERIFY(!refused.contains("DownloadVideo"));
}

QTEST_GUILESS_MAIN(TestServerToken)
#include "tst_servertoken.moc"
