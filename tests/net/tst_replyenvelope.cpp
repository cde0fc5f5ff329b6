/*
 * Checks the two reply readers of the network layer with Qt Test data tables, where each *_data
 * slot feeds rows to the slot of the same name through QFETCH. EvaluateReply gets raw reply texts
 * and must accept only a JSON object whose Code is 200, as text or as a number. It must also fill
 * its optional out-object whenever the text parses as an object, dropping whatever the object held
 * before. LoginReply is checked for its three outcomes, its message and the fields it reads from
 * the Data object.
 */
#include "net/LoginReply.h"
#include "net/ReplyEnvelope.h"

#include <QtTest>

class TestReplyEnvelope : public QObject
{
    Q_OBJECT

private slots:
    // Columns are the raw text, whether EvaluateReply accepts it, and whether it leaves a
    // non-empty parsed object. The rows show that a JSON array does not parse and that Code "200 "
    // with a blank or a null Code parses but is refused. A numeric 200.0 counts as 200, and blanks
    // around the object are tolerated.
    void evaluateReply_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("parsed");

        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("not JSON") << "<html>502 Bad Gateway</html>" << false << false;
        QTest::newRow("truncated") << "{\"Code\":\"200\",\"Data\":[" << false << false;
        QTest::newRow("array") << "[{\"Code\":\"200\"}]" << false << false;
        QTest::newRow("no Code") << "{\"Message\":\"ok\",\"Data\":{}}" << false << true;
        QTest::newRow("Code 500 text with Message") << "{\"Code\":\"500\",\"Message\":\"boom\"}" << false << true;
        QTest::newRow("Code 500 number") << "{\"Code\":500}" << false << true;
        QTest::newRow("refusal") << "{\"Code\":\"401\",\"Message\":\"密码错误\"}" << false << true;
        QTest::newRow("Code with blank") << "{\"Code\":\"200 \"}" << false << true;
        QTest::newRow("Code null") << "{\"Code\":null}" << false << true;
        QTest::newRow("Code 200 text") << "{\"Code\":\"200\",\"Message\":\"ok\",\"Data\":[1]}" << true << true;
        QTest::newRow("Code 200 number") << "{\"Code\":200,\"Data\":{}}" << true << true;
        QTest::newRow("Code 200.0 number") << "{\"Code\":200.0}" << true << true;
        QTest::newRow("no Data is fine") << "{\"Code\":\"200\"}" << true << true;
        QTest::newRow("surrounding blanks") << "  \n{\"Code\":\"200\"}\n" << true << true;
    }

    void evaluateReply()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(bool, parsed);

        // The object is seeded with a stale key so the checks below prove EvaluateReply replaces
        // the out-object rather than merging into it, on acceptance and refusal alike.
        QJsonObject reply { { "stale", 1 } };
        QCOMPARE(EvaluateReply(text, &reply), accepted);
        QCOMPARE(!reply.isEmpty(), parsed);
        QVERIFY(!reply.contains("stale"));
        // The call without an out-pointer must give the same verdict as the call with one.
        QCOMPARE(EvaluateReply(text), accepted);
    }

    void refusalKeepsMessage()
    {
        QJsonObject reply;
        // A refused reply still fills the object, so its Message stays readable, and ReplyCode
        // gives the Code back as text.
        QVERIFY(!EvaluateReply("{\"Code\":\"403\",\"Message\":\"帐号已停用\"}", &reply));
        QCOMPARE(reply.value("Message").toString(), QString("帐号已停用"));
        QCOMPARE(ReplyCode(reply), QString("403"));
    }

    // Replies fall into three outcomes: no object, no Code, no Message or Code 500 all count as
    // Unreachable. Any other non-200 Code, as text or as a number such as 0, counts as Refused.
    // Code 200 with a Message present, even an empty one, is Accepted. The message is kept
    // whenever it is present, even for 500.
    void loginReply_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");

        QTest::newRow("no reply") << "" << int(LoginReply::Unreachable) << "";
        QTest::newRow("not JSON") << "Service Unavailable" << int(LoginReply::Unreachable) << "";
        QTest::newRow("no Code") << "{\"Message\":\"x\"}" << int(LoginReply::Unreachable) << "";
        QTest::newRow("no Message") << "{\"Code\":\"200\",\"Data\":{}}" << int(LoginReply::Unreachable) << "";
        QTest::newRow("500") << "{\"Code\":\"500\",\"Message\":\"db down\"}" << int(LoginReply::Unreachable)
                             << "db down";
        QTest::newRow("refused") << "{\"Code\":\"300\",\"Message\":\"用户名或密码错误\"}"
                                 << int(LoginReply::Refused) << "用户名或密码错误";
        QTest::newRow("refused number") << "{\"Code\":0,\"Message\":\"no\"}" << int(LoginReply::Refused) << "no";
        QTest::newRow("accepted") << "{\"Code\":200,\"Message\":\"\"}" << int(LoginReply::Accepted) << "";
    }

    void loginReply()
    {
        QFETCH(QString, text);
        QFETCH(int, outcome);
        QFETCH(QString, message);
        const LoginReply reply(text);
        QCOMPARE(int(reply.outcome()), outcome);
        QCOMPARE(reply.message(), message);
    }

    // Data fields are read by key from the Data object, and every field of the sample is checked.
    void loginReplyData()
    {
        const LoginReply full("{\"Code\":\"200\",\"Message\":\"ok\",\"Data\":"
                              "{\"MOBPHONE\":\"13800000001\",\"Notice\":\"welcome\",\"USER_CODE\":\"Student1\"}}");
        QVERIFY(full.hasData());
        QCOMPARE(full.phone(), QString("13800000001"));
        QCOMPARE(full.notice(), QString("welcome"));
        QCOMPARE(full.userCode(), QString("Student1"));

        // A phone number sent as a JSON number still reads as its digits.
        const LoginReply numeric("{\"Code\":\"200\",\"Message\":\"ok\",\"Data\":{\"MOBPHONE\":13800000002}}");
        QCOMPARE(numeric.phone(), QString("13800000002"));
        // A key absent from Data reads as an empty string.
        QCOMPARE(numeric.userCode(), QString());

        const LoginReply bare("{\"Code\":\"200\",\"Message\":\"ok\"}");
        // Without a Data object, hasData is false and every field reads empty.
        QVERIFY(!bare.hasData());
        QCOMPARE(bare.phone(), QString());
    }
};

QTEST_GUILESS_MAIN(TestReplyEnvelope)
#include "tst_replyenvelope.moc"
