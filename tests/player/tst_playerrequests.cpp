/*
 * Data-driven Qt tests for the text exchanged with the movie player: PlayerRequests turns replies
 * into a whole-second position or an upper-case state, and it builds the invoke texts sent to the
 * movie, while MovieCall::Parse sorts the invoke texts the movie sends back. Each `_data` slot
 * fills a table that its same-named slot runs row by row, fetching the columns and comparing them
 * with one call's result. The slots share no state, so their order does not matter.
 */
#include "player/MovieCall.h"
#include "player/PlayerRequests.h"

#include <QDomDocument>
#include <QtTest>

class TestPlayerRequests : public QObject
{
    Q_OBJECT
private slots:
    void position_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<int>("seconds");
        QTest::newRow("fraction cut") << "<number>12.9</number>" << 12;
        QTest::newRow("upper-case tags") << "<NUMBER>7</NUMBER>" << 7;
        QTest::newRow("no fraction digits") << "<number>8.</number>" << 8;
        // A negative position is expected to come back as 0, not as -3.
        QTest::newRow("negative") << "<number>-3</number>" << 0;
        QTest::newRow("empty") << "" << 0;
        // Only a number reply counts: the same digits inside a string tag give 0.
        QTest::newRow("string reply") << "<string>5</string>" << 0;
        // 99999999999 is beyond an int's 2147483647, so the row expects 0 rather than a wrapped or
        // clipped value.
        QTest::newRow("too large") << "<number>99999999999</number>" << 0;
    }

    void position()
    {
        QFETCH(QString, reply);
        QFETCH(int, seconds);
        QCOMPARE(PlayerRequests::ParsePosition(reply), seconds);
    }

    void state_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("state");
        QTest::newRow("playing") << "<string>playing</string>" << "PLAYING";
        // Tag case is ignored and the state comes back upper-cased, so "Paused" gives "PAUSED".
        QTest::newRow("mixed case") << "<STRING>Paused</STRING>" << "PAUSED";
        QTest::newRow("empty string") << "<string></string>" << "";
        QTest::newRow("nothing") << "" << "";
        // A number reply is not a state: the result is empty.
        QTest::newRow("number") << "<number>1</number>" << "";
    }

    void state()
    {
        QFETCH(QString, reply);
        QFETCH(QString, state);
        QCOMPARE(PlayerRequests::ParseState(reply), state);
    }

    void requestTexts()
    {
        QCOMPARE(PlayerRequests::Seek(42),
                 QStringLiteral("<invoke name=\"jwSeek\" returntype=\"void\"><arguments><number>42</number></arguments></invoke>"));
        QCOMPARE(PlayerRequests::Play(),
                 QStringLiteral("<invoke name=\"jwPlay\" returntype=\"void\"><arguments></arguments></invoke>"));
        QCOMPARE(PlayerRequests::Pause(),
                 QStringLiteral("<invoke name=\"jwPause\" returntype=\"void\"><arguments></arguments></invoke>"));
        QCOMPARE(PlayerRequests::Stop(),
                 QStringLiteral("<invoke name=\"jwStop\" returntype=\"void\"><arguments></arguments></invoke>"));
        QCOMPARE(PlayerRequests::Position(),
                 QStringLiteral("<invoke name=\"jwGetPosition\" returntype=\"number\"><arguments></arguments></invoke>"));
        QCOMPARE(PlayerRequests::State(),
                 QStringLiteral("<invoke name=\"jwGetState\" returntype=\"string\"><arguments></arguments></invoke>"));
    }

    void nickNameStaysOneArgument_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("phone") << "13800138000";
        // This name holds every XML special character and closing tags that would end the string
        // and arguments elements early if the text were inserted unescaped.
        QTest::newRow("markup") << "a<b>&c\"d'</string></arguments>";
        // 600 copies of one CJK character, to check that a long name stays whole.
        QTest::newRow("long") << QString(600, QChar(0x5f20));
    }

    void nickNameStaysOneArgument()
    {
        QFETCH(QString, name);
        QDomDocument document;
        // setContent fails on text that is not well-formed, so this is the first proof of
        // escaping.
        QVERIFY(document.setContent(PlayerRequests::NickName(name)));
        const QDomElement root = document.documentElement();
        QCOMPARE(root.attribute("name"), QStringLiteral("jwSetNickName"));
        const QDomElement argument = root.firstChildElement("arguments").firstChildElement();
        QCOMPARE(argument.tagName(), QStringLiteral("string"));
        QCOMPARE(argument.text(), name);
        // A single argument element: no piece of the name leaked out as a sibling.
        QVERIFY(argument.nextSiblingElement().isNull());
    }

    void movieCalls_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("argument");
        // The kinds are stored as ints, because an int column needs no type registration; the slot
        // compares int(call.kind) to match.
        const int ignored = int(MovieCall::Kind::Ignored);
        const int ready = int(MovieCall::Kind::PlayerReady);
        const int click = int(MovieCall::Kind::Click);
        QTest::newRow("ready") << "<invoke name=\"playerReady\" returntype=\"xml\"><arguments></arguments></invoke>"
                               << ready << "";
        QTest::newRow("next") << "<invoke name=\"onClickJsFunc\" returntype=\"xml\"><arguments><string>js_next</string>"
                                 "</arguments></invoke>"
                              << click << "js_next";
        // The argument is lower-cased: "JS_NEXT" is expected back as "js_next".
        QTest::newRow("upper-case argument")
            << "<invoke name=\"onClickJsFunc\"><arguments><string>JS_NEXT</string></arguments></invoke>" << click
            << "js_next";
        QTest::newRow("lower-case name")
            << "<invoke name=\"onclickjsfunc\"><arguments><string>js_prev</string></arguments></invoke>" << click
            << "js_prev";
        // The argument's tag is not checked: a number element still gives a Click.
        QTest::newRow("any argument tag")
            << "<invoke name=\"onClickJsFunc\"><arguments><number>js_stop</number></arguments></invoke>" << click
            << "js_stop";
        // A click with no argument, or an empty arguments element, is Ignored rather than a Click
        // with an empty argument.
        QTest::newRow("no arguments") << "<invoke name=\"onClickJsFunc\"></invoke>" << ignored << "";
        QTest::newRow("empty arguments") << "<invoke name=\"onClickJsFunc\"><arguments/></invoke>" << ignored << "";
        // The closing tags are missing, so parsing fails and the call is Ignored.
        QTest::newRow("not well-formed") << "<invoke name=\"onClickJsFunc\"><arguments><string>js_next</string>"
                                         << ignored << "";
        QTest::newRow("not an invoke") << "<call name=\"playerReady\"/>" << ignored << "";
        QTest::newRow("other name") << "<invoke name=\"somethingElse\"/>" << ignored << "";
        QTest::newRow("empty") << "" << ignored << "";
    }

    void movieCalls()
    {
        QFETCH(QString, request);
        QFETCH(int, kind);
        QFETCH(QString, argument);
        const MovieCall call = MovieCall::Parse(request);
        QCOMPARE(int(call.kind), kind);
        QCOMPARE(call.argument, argument);
    }
};

QTEST_MAIN(TestPlayerRequests)
#include "tst_playerrequests.moc"
