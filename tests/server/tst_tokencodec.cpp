// The demo server's token decoder on its own, fed hostile tokens: every token
// gets a status and never a crash or a write into freed memory. Run it under
// AddressSanitizer (VANTRO_SANITIZE=address,undefined) to see memory faults;
// without it the round-trip and status columns still catch wrong readings.

#include "tests/support/SchoolRequest.h"
#include "server/TokenCodec.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

using namespace SchoolRequest;

Q_DECLARE_METATYPE(TokenCodec::Status)

namespace
{

std::string TokenOfText(const QByteArray &queryText)
{
    return Encrypt(queryText).toBase64().toStdString();
}

// A query text signed over the parameters exactly as the pieces are written.
QByteArray Signed(const Parameters &parameters)
{
    return QueryText(parameters) + "&sign=" + Signature(parameters);
}

Parameters Login(const QString &password)
{
    return Sorted(Common(QStringLiteral("S001"), password));
}

} // namespace

class TestTokenCodec : public QObject
{
    Q_OBJECT

private slots:
    void ambiguousValuesRoundTrip_data();
    void ambiguousValuesRoundTrip();
    void hostileQueryTexts_data();
    void hostileQueryTexts();
    void bitFlippedTokensGetAStatus();
};

void TestTokenCodec::ambiguousValuesRoundTrip_data()
{
    QTest::addColumn<Parameters>("parameters");

    // A password holding "&" and another parameter's name: the walk first
    // reads "timestamp=1" as a parameter of its own, the list grows, and the
    // value it then extends must be found again after the list moved.
    QTest::newRow("password with &timestamp=1") << Login(QStringLiteral("x&timestamp=1"));
    QTest::newRow("password with &user=") << Login(QStringLiteral("&user=&pwd=&usermark=plzk0"));
    QTest::newRow("password of separators only") << Login(QStringLiteral("&=&&=="));
    QTest::newRow("password ending in &") << Login(QStringLiteral("abc&"));
    Parameters many = Login(QStringLiteral("p&q=1"));
    // Every value here can also be read as the next parameter: a few hundred readings
    // before the one that was sent, well inside the search bound.
    for (int i = 0; i < 5; ++i)
        many.append({ QStringLiteral("n%1").arg(i), QStringLiteral("v&n%1=w").arg(i + 1) });
    QTest::newRow("every value names the next parameter") << many;
    Parameters equalsEverywhere;
    equalsEverywhere.append({ QStringLiteral("a"), QStringLiteral("=") });
    equalsEverywhere.append({ QStringLiteral("b"), QStringLiteral("==&c=") });
    equalsEverywhere.append({ QStringLiteral("c2"), QString() });
    QTest::newRow("equals signs inside values") << equalsEverywhere;
}

void TestTokenCodec::ambiguousValuesRoundTrip()
{
    QFETCH(Parameters, parameters);
    const TokenCodec::Result result = TokenCodec::Decode(TokenOfText(Signed(parameters)));
    QCOMPARE(result.status, TokenCodec::Status::Ok);
    QCOMPARE(int(result.parameters.size()), parameters.size());
    for (int i = 0; i < parameters.size(); ++i) {
        QCOMPARE(QString::fromStdString(result.parameters[size_t(i)].first), parameters[i].first);
        QCOMPARE(QString::fromStdString(result.parameters[size_t(i)].second), parameters[i].second);
    }
}

void TestTokenCodec::hostileQueryTexts_data()
{
    QTest::addColumn<QByteArray>("queryText");
    QTest::addColumn<TokenCodec::Status>("status");

    const Parameters login = Login(QStringLiteral("secret"));
    const QByteArray signature = Signature(login);
    // Pieces without "=" between parameters: nothing can open a parameter
    // there, so every reading extends the value before it.
    QTest::newRow("piece without = before further parameters")
        << QByteArray("a=1&b&c=2&d=3&e=4&f=5&sign=" + signature) << TokenCodec::Status::BadSignature;
    QTest::newRow("pieces without = only after the first")
        << QByteArray("a=1&b&c&d&e&f&g&h&sign=" + signature) << TokenCodec::Status::BadSignature;
    QTest::newRow("first piece without =") << QByteArray("a&b=1&sign=" + signature)
                                           << TokenCodec::Status::BadSignature;
    QTest::newRow("first piece with an empty name") << QByteArray("=1&b=1&sign=" + signature)
                                                    << TokenCodec::Status::BadSignature;
    QTest::newRow("empty pieces") << QByteArray("a=1&&&&&&b=2&sign=" + signature)
                                  << TokenCodec::Status::BadSignature;
    QTest::newRow("one repeated name many times")
        << QByteArray(QByteArray("a=1").append(QByteArray("&a=1").repeated(40)) + "&sign=" + signature)
        << TokenCodec::Status::BadSignature;
    // Every piece can open a parameter or extend the one before: 2^n readings,
    // cut off by the search bound.
    QByteArray fanOut = "a0=0";
    for (int i = 1; i < 60; ++i)
        fanOut += "&a" + QByteArray::number(i) + "=" + QByteArray::number(i);
    QTest::newRow("exponential readings") << QByteArray(fanOut + "&sign=" + signature)
                                          << TokenCodec::Status::BadSignature;
    QTest::newRow("more pieces than any client sends")
        << QByteArray(QByteArray("a=1").append(QByteArray("&b").repeated(2000)) + "&sign=" + signature)
        << TokenCodec::Status::BadSignature;
    QTest::newRow("valid login after a piece without =")
        << QByteArray("junk&" + Signed(login)) << TokenCodec::Status::BadSignature;
    QTest::newRow("signature only") << QByteArray("sign=" + Signature(Parameters()))
                                    << TokenCodec::Status::Ok;
    QTest::newRow("sign= inside a value")
        << QByteArray("a=sign=&sign=" + signature) << TokenCodec::Status::BadSignature;
    QTest::newRow("no signature") << QueryText(login) << TokenCodec::Status::NoSignature;
    QTest::newRow("signature not hexadecimal")
        << QByteArray(QueryText(login) + "&sign=" + QByteArray(32, 'g')) << TokenCodec::Status::NoSignature;
    QTest::newRow("text with zero bytes")
        << QByteArray("a=\0\0&b\0=1&sign=", 15) + signature << TokenCodec::Status::BadSignature;
}

void TestTokenCodec::hostileQueryTexts()
{
    QFETCH(QByteArray, queryText);
    QFETCH(TokenCodec::Status, status);
    const TokenCodec::Result result = TokenCodec::Decode(TokenOfText(queryText));
    QCOMPARE(result.status, status);
    if (status != TokenCodec::Status::Ok)
        QVERIFY(result.parameters.empty());
}

void TestTokenCodec::bitFlippedTokensGetAStatus()
{
    // A captured login token with values that hold "&" and "=", so that a
    // flipped block still leaves many readings to walk through.
    Parameters parameters = Login(QStringLiteral("x&timestamp=1&a=b"));
    parameters.append({ QStringLiteral("videoId"), QStringLiteral("12&n=3&=") });
    const QByteArray cipher = Encrypt(Signed(parameters));
    QRandomGenerator random(20261212);
    int decoded = 0;
    for (int round = 0; round < 2000; ++round) {
        QByteArray flipped = cipher;
        const int flips = 1 + int(random.bounded(3));
        QSet<int> bits; // distinct: two flips of one bit give the captured token back
        while (bits.size() < flips)
            bits.insert(int(random.bounded(flipped.size() * 8)));
        for (int bit : bits)
            flipped[bit / 8] = char(flipped[bit / 8] ^ (1 << (bit % 8)));
        const TokenCodec::Result result = TokenCodec::Decode(flipped.toBase64().toStdString());
        // A flipped bit may land on a reading the signature still accepts
        // only with a forged MD5, which random flips do not make.
        QVERIFY2(result.status != TokenCodec::Status::Ok && result.status != TokenCodec::Status::Missing,
            qPrintable(QStringLiteral("round %1").arg(round)));
        if (!result.queryText.empty())
            ++decoded;
    }
    // Flips outside the last two blocks leave the padding intact: those are
    // the tokens that reach the parameter walk.
    QVERIFY(decoded > 100);
}

QTEST_GUILESS_MAIN(TestTokenCodec)
#include "tst_tokencodec.moc"
