/*
 * Checks JsonToText on table-driven rows, each holding JSON source text and the text expected
 * back. The parsed helper turns the source into a QJsonValue the way Qt's parser delivers it, and
 * each slot compares the converted text. Number rows also require the parsed type to be Double, so
 * integral and fractional numbers alike go through the double path.
 */
#include "store/ScriptConversions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

// Server values reach the records as a page script would read them: the text
// of a number is what String(number) gives in a browser.
class TestScriptConversions : public QObject
{
    Q_OBJECT

private:
    static QJsonValue parsed(const QByteArray &json)
    {
        // Wraps the source in brackets so a bare scalar such as 12 or null parses as a document,
        // then takes its single element.
        return QJsonDocument::fromJson("[" + json + "]").array().at(0);
    }

private slots:
    void textOfNumbers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        // Integral doubles print without a fraction and -0 prints as 0. Past 2^53 the double loses
        // digits, so 9007199254740993 prints as …992. Large integers print their shortest
        // round-trip digits padded with zeros, as in 9223372036854776000. From 1e21 up, and below
        // 1e-6, the exponent form is used, with an explicit + for positive exponents.
        QTest::newRow("integer") << QByteArray("12") << "12";
        QTest::newRow("integral double") << QByteArray("12.0") << "12";
        QTest::newRow("negative") << QByteArray("-7") << "-7";
        QTest::newRow("negative zero") << QByteArray("-0.0") << "0";
        QTest::newRow("fraction") << QByteArray("0.1") << "0.1";
        QTest::newRow("mixed") << QByteArray("123.456") << "123.456";
        QTest::newRow("large id") << QByteArray("123456789012") << "123456789012";
        QTest::newRow("beyond 2^53") << QByteArray("9007199254740993") << "9007199254740992";
        QTest::newRow("qint64 max") << QByteArray("9223372036854775807") << "9223372036854776000";
        QTest::newRow("2^63") << QByteArray("9223372036854775808") << "9223372036854776000";
        QTest::newRow("below -2^63") << QByteArray("-9223372036854775809") << "-9223372036854776000";
        QTest::newRow("2^64") << QByteArray("18446744073709551616") << "18446744073709552000";
        QTest::newRow("twenty digits") << QByteArray("12345678901234567890") << "12345678901234567000";
        QTest::newRow("1e20") << QByteArray("1e20") << "100000000000000000000";
        QTest::newRow("just below 1e21") << QByteArray("999999999999999900000") << "999999999999999900000";
        QTest::newRow("1e21") << QByteArray("1e21") << "1e+21";
        QTest::newRow("-1e21") << QByteArray("-1e21") << "-1e+21";
        QTest::newRow("huge") << QByteArray("1.5e300") << "1.5e+300";
        QTest::newRow("one millionth") << QByteArray("0.000001") << "0.000001";
        QTest::newRow("smaller") << QByteArray("1e-7") << "1e-7";
        QTest::newRow("smaller with digits") << QByteArray("-1.25e-7") << "-1.25e-7";
    }

    void textOfNumbers()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        const QJsonValue value = parsed(json);
        QCOMPARE(value.type(), QJsonValue::Double);
        QCOMPARE(JsonToText(value), text);
    }

    void textOfOtherValues_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        // Strings come back unchanged, leading zeros and non-ASCII text included. Booleans become
        // their words, and null and objects become empty text.
        QTest::newRow("string") << QByteArray("\"第一课\"") << "第一课";
        QTest::newRow("numeric string kept as sent") << QByteArray("\"007\"") << "007";
        QTest::newRow("true") << QByteArray("true") << "true";
        QTest::newRow("false") << QByteArray("false") << "false";
        QTest::newRow("null") << QByteArray("null") << "";
        QTest::newRow("object") << QByteArray("{}") << "";
    }

    void textOfOtherValues()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QCOMPARE(JsonToText(parsed(json)), text);
    }
};

QTEST_GUILESS_MAIN(TestScriptConversions)
#include "tst_scriptconversions.moc"
