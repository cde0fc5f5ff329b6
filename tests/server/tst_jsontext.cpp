// The demo server's reply text: member order, escapes that let a reply sit
// inside an HTML script, and invalid UTF-8 from a request turned into U+FFFD
// instead of an exception.
#include "server/JsonText.h"

#include <QtTest>

class TestJsonText : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs raw bytes with the exact text Dump must produce, surrounding quotes included.
    void dump_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("abc") << QByteArray("\"abc\"");
        QTest::newRow("quote and backslash") << QByteArray("a\"b\\c") << QByteArray("\"a\\\"b\\\\c\"");
        QTest::newRow("markup") << QByteArray("<b>&</b>") << QByteArray("\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\"");
        QTest::newRow("backslash before markup") << QByteArray("\\<") << QByteArray("\"\\\\\\u003c\"");
        QTest::newRow("controls") << QByteArray("\b\f\n\r\t\x01") << QByteArray("\"\\u0008\\u000c\\n\\r\\t\\u0001\"");
        // A real backslash followed by the letter b stays two characters; only the backslash is
        // escaped.
        QTest::newRow("backslash b is text") << QByteArray("\\b") << QByteArray("\"\\\\b\"");
        QTest::newRow("chinese") << QByteArray("登录成功") << QByteArray("\"登录成功\"");
        // U+2028 and U+2029 are legal unescaped in JSON but not in older JavaScript string
        // literals, so the reply escapes them too.
        QTest::newRow("line separators") << QByteArray("a\xE2\x80\xA8" "b\xE2\x80\xA9")
                                         << QByteArray("\"a\\u2028b\\u2029\"");
        QTest::newRow("invalid utf-8") << QByteArray("a\xFF" "b") << QByteArray("\"a\xEF\xBF\xBD" "b\"");
    }

    void dump()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, expected);
        // toStdString passes the bytes through as they are, so the invalid byte in the last row
        // reaches the Json string and Dump has to replace it itself.
        const std::string dumped = JsonText::Dump(Json(text.toStdString()));
        QCOMPARE(QByteArray::fromStdString(dumped), expected);
    }

    void objectsKeepMemberOrder()
    {
        Json reply = Json::object();
        reply["Code"] = "200";
        reply["Message"] = "ok";
        reply["Data"] = Json::array();
        reply["Data"].push_back(Json{{"Id", "10001"}, {"Num", 3}, {"WatchTime", nullptr}, {"Done", true}});
        // Reassigning Code after later members exist must leave it first, and the inner object
        // keeps Id, Num, WatchTime, Done as written even though Done would sort first
        // alphabetically.
        reply["Code"] = "201";
        QCOMPARE(QByteArray::fromStdString(JsonText::Dump(reply)),
                 QByteArray(R"({"Code":"201","Message":"ok","Data":[{"Id":"10001","Num":3,"WatchTime":null,"Done":true}]})"));
    }

    void memberText()
    {
        const Json reply = {{"Code", "200"}, {"Num", 3}};
        // MemberText gives text only for a string member; a number, a missing member and a
        // non-object all yield an empty string rather than an exception.
        QCOMPARE(JsonText::MemberText(reply, "Code"), std::string("200"));
        QCOMPARE(JsonText::MemberText(reply, "Num"), std::string());
        QCOMPARE(JsonText::MemberText(reply, "Message"), std::string());
        QCOMPARE(JsonText::MemberText(Json::array(), "Code"), std::string());
    }
};

QTEST_GUILESS_MAIN(TestJsonText)
#include "tst_jsontext.moc"
