#include "player/movie/MovieInvoke.h"

#include <QTest>

// The <invoke> texts the page and the movie exchange.
class MovieInvokeTest : public QObject
{
    Q_OBJECT

private slots:
    void parsesRequests_data();
    void parsesRequests();
    void refusesWhatIsNotACall_data();
    void refusesWhatIsNotACall();
    void repliesReadByThePage_data();
    void repliesReadByThePage();
    void callsEscapeTheirText();
};

void MovieInvokeTest::parsesRequests_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariantList>("arguments");
    // The expected argument is written 42.0 so that the list holds a double, which is what a
    // <number> element is compared as.
    QTest::newRow("seek") << "<invoke name=\"jwSeek\" returntype=\"void\"><arguments><number>42</number></arguments></invoke>"
                          << "jwSeek" << QVariantList { 42.0 };
    QTest::newRow("no arguments") << "<invoke name=\"jwGetState\" returntype=\"string\"><arguments></arguments></invoke>"
                                  << "jwGetState" << QVariantList {};
    // The &amp; entity comes back as a plain "&", and the Chinese characters pass through
    // unchanged.
    QTest::newRow("string") << "<invoke name=\"jwSetNickName\" returntype=\"void\"><arguments><string>张三 &amp; co</string></arguments></invoke>"
                            << "jwSetNickName" << QVariantList { QStringLiteral("张三 & co") };
    // The arguments keep their order: <true/> becomes the boolean true, <null/> becomes an empty
    // QVariant, and the number becomes a double.
    QTest::newRow("mixed") << "<invoke name=\"f\" returntype=\"xml\"><arguments><true/><null/><number>-1.5</number></arguments></invoke>"
                           << "f" << QVariantList { true, QVariant(), -1.5 };
}

void MovieInvokeTest::parsesRequests()
{
    QFETCH(QString, request);
    QFETCH(QString, name);
    QFETCH(QVariantList, arguments);
    const MovieInvoke invoke = MovieInvoke::Parse(request);
    QVERIFY(invoke.valid);
    QCOMPARE(invoke.name, name);
    QCOMPARE(invoke.arguments, arguments);
}

void MovieInvokeTest::refusesWhatIsNotACall_data()
{
    QTest::addColumn<QString>("request");
    QTest::newRow("empty") << "";
    QTest::newRow("other root") << "<call name=\"jwPlay\"/>";
    QTest::newRow("no name") << "<invoke returntype=\"void\"><arguments></arguments></invoke>";
    // A nickname with "<" put in unescaped by the page.
    QTest::newRow("malformed") << "<invoke name=\"jwSetNickName\" returntype=\"void\"><arguments><string>a<b</string></arguments></invoke>";
    // A number that cannot be read spoils the whole request, rather than being read as zero.
    QTest::newRow("bad number") << "<invoke name=\"jwSeek\" returntype=\"void\"><arguments><number>ten</number></arguments></invoke>";
}

void MovieInvokeTest::refusesWhatIsNotACall()
{
    QFETCH(QString, request);
    // Only the valid flag is checked here; the name and arguments of a refused request are not
    // looked at.
    QVERIFY(!MovieInvoke::Parse(request).valid);
}

void MovieInvokeTest::repliesReadByThePage_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("reply");
    // Across these rows, NumberReply drops a zero fraction (12.0 gives 12), keeps at most three
    // decimals (7.123456 gives 7.123) and writes a slightly negative value as 0.
    QTest::newRow("whole") << 12.0 << "<number>12</number>";
    QTest::newRow("fraction") << 3.25 << "<number>3.25</number>";
    QTest::newRow("rounded") << 7.123456 << "<number>7.123</number>";
    QTest::newRow("negative clamps") << -0.02 << "<number>0</number>";
    QTest::newRow("large") << 36000.5 << "<number>36000.5</number>";
}

void MovieInvokeTest::repliesReadByThePage()
{
    QFETCH(double, value);
    QFETCH(QString, reply);
    QCOMPARE(MovieInvoke::NumberReply(value), reply);
}

void MovieInvokeTest::callsEscapeTheirText()
{
    // Request marks its calls with returntype "xml" and wraps each string argument in a <string>
    // element.
    QCOMPARE(MovieInvoke::Request(QStringLiteral("onClickJsFunc"), { QStringLiteral("js_next") }),
        QStringLiteral("<invoke name=\"onClickJsFunc\" returntype=\"xml\"><arguments><string>js_next</string></arguments></invoke>"));
    QCOMPARE(MovieInvoke::StringReply(QStringLiteral("a<b")), QStringLiteral("<string>a&lt;b</string>"));
    // The "<", "&" and ">" that Request escapes come back intact through Parse.
    const MovieInvoke back = MovieInvoke::Parse(MovieInvoke::Request(QStringLiteral("x"), { QStringLiteral("<&>") }));
    QCOMPARE(back.arguments.value(0).toString(), QStringLiteral("<&>"));
    // Numbers read back as the same number, however many digits they need.
    for (const double number : { 0.1 + 0.2, 2.2222222222222222e116, 1234.5, -0.0, 1e-300 }) {
        const QString written = MovieInvoke::Request(QStringLiteral("x"), { number });
        QCOMPARE(MovieInvoke::Parse(written).arguments.value(0).toDouble(), number);
    }
    // A value such as 1234.5 is written as plain decimal digits, not in exponent form.
    QCOMPARE(MovieInvoke::Request(QStringLiteral("x"), { 1234.5 }),
        QStringLiteral("<invoke name=\"x\" returntype=\"xml\"><arguments><number>1234.5</number></arguments></invoke>"));
}

QTEST_GUILESS_MAIN(MovieInvokeTest)
#include "tst_movieinvoke.moc"
