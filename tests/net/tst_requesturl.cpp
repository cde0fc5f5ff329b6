/*
 * Checks how request addresses are built. BuildRequestUrl joins a base, a folder and an action,
 * then appends a token encrypting the sorted query plus an MD5 sign. Tokens are decrypted with the
 * openssl tool through tokenOf and opensslDecrypt, and the sign is recomputed with md5. The checks
 * cover the query and sign text, the block padding, the common parameters taken from app values,
 * and a real HTTP request. That request goes through RequestUrlFromText to a local TCP server,
 * which must see the token unchanged.
 */
#include "core/AppValues.h"
#include "net/RequestUrl.h"
#include "store/ValueNames.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

// The token is checked with the openssl command-line tool, not with the
// client's own cipher helper, so a fault shared by encoder and decoder shows.
class TestRequestUrl : public QObject
{
    Q_OBJECT

private:
    // openssl's -K and -iv options take their key material in hex, so the raw text is hex-encoded
    // first.
    static QByteArray hex(const char *text) { return QByteArray(text).toHex(); }

    // Decrypts a single-line Base64 token with AES-256-CBC. With keepPadding it adds -nopad, so
    // the PKCS#7 pad bytes stay in the output for inspection. A nonzero exit only logs stderr, so
    // a failed decryption surfaces in the caller as a mismatched comparison.
    static QByteArray opensslDecrypt(const QByteArray &base64, bool keepPadding)
    {
        QProcess openssl;
        QStringList arguments = { "enc", "-d", "-aes-256-cbc", "-base64", "-A",
                                  "-K", QString::fromLatin1(hex("Qm7#vK2p!Lx9%Tz4$Wn8^Rc5&Hy3*Jd6")),
                                  "-iv", QString::fromLatin1(hex("h8S!q2W%e5R#t7Y$")) };
        if (keepPadding)
            arguments << "-nopad";
        openssl.start("openssl", arguments);
        if (!openssl.waitForStarted())
            qFatal("the openssl command-line tool is needed by this test");
        openssl.write(base64);
        openssl.closeWriteChannel();
        openssl.waitForFinished();
        if (openssl.exitCode() != 0)
            qWarning() << openssl.readAllStandardError();
        return openssl.readAllStandardOutput();
    }

    static QString tokenOf(const QString &address)
    {
        // Everything after the 7 characters of "?token=" is the token; an address without it gives
        // an empty string, which callers reject.
        const int at = address.indexOf("?token=");
        return at < 0 ? QString() : address.mid(at + 7);
    }

    static QString md5(const QString &text)
    {
        // Gives lowercase hex MD5 of the UTF-8 bytes, the 32-digit form expected after "&sign=".
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
    }

private slots:
    void prefix()
    {
        const QString address = BuildRequestUrl("http://school.example/", "Open", "UserLogin", { { "a", "1" } });
        QVERIFY(address.startsWith("http://school.example/Open/UserLogin/?token="));
        const QString page = BuildRequestUrl("http://school.example/", "html", "Center/Notice", { { "a", "1" } });
        QVERIFY(page.startsWith("http://school.example/html/Center/Notice/?token="));
    }

    // Columns are the parameters, the expected plaintext query and the signing text whose MD5
    // becomes the sign. The query has names sorted by code point, with raw values joined by "="
    // and "&". The signing text has each name followed directly by its value in the same order,
    // with a fixed suffix at the end.
    void decodedQuery_data()
    {
        QTest::addColumn<RequestParameters>("parameters");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("signing");

        RequestParameters common;
        common.insert("usermark", "plzk0");
        common.insert("user", "test1");
        common.insert("pwd", "secret");
        common.insert("timestamp", "1449000000000");
        QTest::newRow("common four")
            << common << "pwd=secret&timestamp=1449000000000&user=test1&usermark=plzk0"
            << "pwdsecrettimestamp1449000000000usertest1usermarkplzk0b39e0c";

        // Inserted in a scrambled order: only the names decide.
        RequestParameters upload;
        upload.insert("watchtime", "2015-12-01 10:13:28");
        upload.insert("vid", "v42");
        upload.insert("time", "93");
        upload.insert("usermark", "plzk0");
        upload.insert("pwd", "p");
        upload.insert("user", "u");
        upload.insert("timestamp", "7");
        QTest::newRow("upload order")
            << upload << "pwd=p&time=93&timestamp=7&user=u&usermark=plzk0&vid=v42&watchtime=2015-12-01 10:13:28"
            << "pwdptime93timestamp7useruusermarkplzk0vidv42watchtime2015-12-01 10:13:28b39e0c";

        // Values are not escaped, so "&" and "=" inside them enter both the query and the signing
        // text as they are.
        QTest::newRow("ampersand and equals unescaped")
            << RequestParameters { { "pwd", "a&b=c" }, { "user", "x=y&z" } }
            << "pwd=a&b=c&user=x=y&z" << "pwda&b=cuserx=y&zb39e0c";

        // Sorting is by code point: "Z" (0x5A) precedes "a" (0x61), so Zeta comes before alpha.
        QTest::newRow("upper case sorts first")
            << RequestParameters { { "alpha", "1" }, { "Zeta", "2" }, { "beta", "3" } }
            << "Zeta=2&alpha=1&beta=3" << "Zeta2alpha1beta3b39e0c";

        QTest::newRow("non-ASCII as UTF-8")
            << RequestParameters { { "user", "学员一号" }, { "pwd", "密码 %20+" } }
            << "pwd=密码 %20+&user=学员一号" << "pwd密码 %20+user学员一号b39e0c";
    }

    void decodedQuery()
    {
        QFETCH(RequestParameters, parameters);
        QFETCH(QString, query);
        QFETCH(QString, signing);

        // Nothing connects to port 1 here; only the text of the address is examined.
        const QString address = BuildRequestUrl("http://127.0.0.1:1/", "Open", "UserLogin", parameters);
        const QString token = tokenOf(address);
        QVERIFY(!token.isEmpty());
        // Standard Base64, no line breaks, not percent-encoded.
        QVERIFY(QRegularExpression("^[A-Za-z0-9+/]+={0,2}$").match(token).hasMatch());
        // Padded Base64 always has a length that is a multiple of 4.
        QCOMPARE(token.size() % 4, 0);

        const QString decoded = QString::fromUtf8(opensslDecrypt(token.toLatin1(), false));
        // The plaintext is the query, then "&sign=" and the MD5 of the signing text.
        QCOMPARE(decoded, query + "&sign=" + md5(signing));
    }

    void fullBlockOfPadding()
    {
        // "a=12345678&sign=" + 32 digits is 48 bytes: a whole block of 16 pad bytes follows.
        const QString token = tokenOf(BuildRequestUrl("http://h/", "Open", "X", { { "a", "12345678" } }));
        // With -nopad, openssl returns the PKCS#7 bytes too, so their count and value can be
        // compared directly.
        const QByteArray raw = opensslDecrypt(token.toLatin1(), true);
        QCOMPARE(raw.size(), 64);
        QCOMPARE(raw.right(16), QByteArray(16, char(16)));
        QVERIFY(raw.left(48).startsWith("a=12345678&sign="));

        // 47 bytes of text get exactly one pad byte.
        const QString shorter = tokenOf(BuildRequestUrl("http://h/", "Open", "X", { { "a", "1234567" } }));
        const QByteArray rawShorter = opensslDecrypt(shorter.toLatin1(), true);
        QCOMPARE(rawShorter.size(), 48);
        QCOMPARE(rawShorter.right(1), QByteArray(1, char(1)));
    }

    // The user and password come from the app values set just above. Reading the clock before and
    // after the call bounds the millisecond timestamp. The expected key list is in sorted name
    // order.
    void commonParameters()
    {
        SetAppValue(ValueNames::kUserName, "student7");
        SetAppValue(ValueNames::kPassword, "pw&=7");
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const RequestParameters parameters = CommonRequestParameters();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        QCOMPARE(parameters.keys(), QStringList({ "pwd", "timestamp", "user", "usermark" }));
        QCOMPARE(parameters.value("usermark"), QString("plzk0"));
        QCOMPARE(parameters.value("user"), QString("student7"));
        QCOMPARE(parameters.value("pwd"), QString("pw&=7"));
        const QString timestamp = parameters.value("timestamp");
        // The timestamp must be plain decimal milliseconds with no padding zeros.
        QVERIFY(!timestamp.startsWith('0'));
        bool ok = false;
        const qint64 value = timestamp.toLongLong(&ok);
        QVERIFY(ok);
        QVERIFY(value >= before && value <= after);
    }

    // The token must reach the server byte for byte: a "+" turned into a
    // blank or a "/" or "=" escaped breaks the server's decoding.
    void tokenReachesServerUnchanged()
    {
        // The local server collects the raw request bytes and answers once "\r\n\r\n" ends the
        // headers, so the request line can be compared exactly as it was sent.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray requestLine;
        connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket *socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, [&requestLine, socket] {
                // Data may arrive in several pieces, so the bytes accumulate until the blank line
                // shows up.
                requestLine += socket->readAll();
                if (requestLine.contains("\r\n\r\n")) {
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                    socket->disconnectFromHost();
                }
            });
        });

        // Look for parameters whose token holds all of "+", "/" and "=".
        const QString base = QString("http://127.0.0.1:%1/").arg(server.serverPort());
        QString address;
        // Each zero-padded 12-digit value changes the ciphertext. Up to 500 values are tried to
        // find a token holding "+", "/" and a trailing "=". The check after the loop fails the
        // test if none was found.
        for (int i = 0; i < 500; ++i) {
            address = BuildRequestUrl(base, "Open", "UserLogin", { { "n", QString("%1").arg(i, 12, 10, QChar('0')) } });
            const QString token = tokenOf(address);
            if (token.contains('+') && token.contains('/') && token.endsWith('='))
                break;
        }
        const QString token = tokenOf(address);
        QVERIFY2(token.contains('+') && token.contains('/') && token.endsWith('='), qPrintable(token));

        QNetworkAccessManager manager;
        // The address goes through RequestUrlFromText, whose parsing must keep "+", "/" and "=" in
        // the query untouched.
        QNetworkReply *reply = manager.get(QNetworkRequest(RequestUrlFromText(address)));
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(5000));
        delete reply;
        // The whole request line is compared, so any escaping or rewriting of the token shows up
        // as a mismatch.
        QVERIFY2(requestLine.startsWith("GET /Open/UserLogin/?token=" + token.toLatin1() + " HTTP/1.1"),
                 requestLine.left(200).constData());
    }
};

QTEST_GUILESS_MAIN(TestRequestUrl)
#include "tst_requesturl.moc"
