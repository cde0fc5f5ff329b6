// Each action of the demo server's programming interface: the shape of its
// reply, what it stores, how it refuses bad parameters, and the request log.

#include "tests/support/SchoolRequest.h"
#include "tests/support/DemoServer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using namespace SchoolRequest;

// Every slot uses one DemoServer started in initTestCase, and state carries over between slots.
// QtTest runs the slots in declaration order, and watchRecords depends on that: it expects student
// 2 to have no records, and it runs before updateVideoRecord, which writes student 2's only
// record. updateVideoRecordRefusals uses student 1, whose records are never written here, so it
// can expect an empty list.
class TestServerActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void userLogin_data();
    void userLogin();
    void catalogueShape();
    void videosOfTheCatalogue();
    void getVideo();
    void getVideoRefusals_data();
    void getVideoRefusals();
    void watchRecords();
    void updateVideoRecord();
    void updateVideoRecordRefusals_data();
    void updateVideoRecordRefusals();
    void unknownAction();
    void requestLog();
    void sitePages_data();
    void sitePages();

private:
    // Signs in as the given student with the Common parameters, appends extra, requests
    // Open/<action>, and returns the parsed reply object.
    QJsonObject call(const QString &action, const Parameters &extra = {}, int student = 0) const;
    QJsonArray catalogue() const;
    // Reads the html Home/index page as student 0 and collects the digits of each data-vid
    // attribute in page order; tests pick their videos by index into this list.
    QStringList videoIdsOfHomePage() const;

    DemoServer m_server;
};

namespace
{
// A bencoded value, enough to read a seed file.
QVariant Bdecode(const QByteArray &data, int &at)
{
    // at is the read position shared by nested calls; each call leaves it just past the value it
    // read. Reading past the end gives an invalid QVariant.
    if (at >= data.size())
        return QVariant();
    const char kind = data.at(at);
    // An integer is i<digits>e. For example, "i42e" at 0 finds end 3, reads "42" and leaves at at
    // 4.
    if (kind == 'i') {
        const int end = data.indexOf('e', at);
        const QVariant value = data.mid(at + 1, end - at - 1).toLongLong();
        at = end + 1;
        return value;
    }
    // Lists and dictionaries share one loop. A dictionary reads a key and then its value on each
    // pass, and the closing e is stepped over after the loop.
    if (kind == 'l' || kind == 'd') {
        ++at;
        QVariantList list;
        QVariantMap map;
        while (at < data.size() && data.at(at) != 'e') {
            if (kind == 'l') {
                list.append(Bdecode(data, at));
            } else {
                // Keys are byte strings read as UTF-8. QVariantMap keeps keys sorted, and a
                // repeated key keeps its last value.
                const QString key = QString::fromUtf8(Bdecode(data, at).toByteArray());
                map.insert(key, Bdecode(data, at));
            }
        }
        ++at;
        return kind == 'l' ? QVariant(list) : QVariant(map);
    }
    // Anything else is a byte string, <length>:<bytes>. For example, "4:spam" at 0 finds colon 1
    // and length 4, returns "spam" and leaves at at 6.
    const int colon = data.indexOf(':', at);
    const int length = data.mid(at, colon - at).toInt();
    const QByteArray value = data.mid(colon + 1, length);
    at = colon + 1 + length;
    return value;
}

// A seed file is a dictionary at top level; if it decodes to anything else, toMap returns an empty
// map and the later field checks fail.
QVariantMap ReadSeed(const QByteArray &data)
{
    int at = 0;
    return Bdecode(data, at).toMap();
}
} // namespace

// If the server fails to start, the whole test case stops, reporting the server's own error text.
void TestServerActions::initTestCase() { QVERIFY2(m_server.start(), qPrintable(m_server.errorText())); }

QJsonObject TestServerActions::call(const QString &action, const Parameters &extra, int student) const
{
    // student is an index into the server's fixed set of students; the default 0 is the first.
    const DemoServer::Student who = m_server.student(student);
    return GetJson(
        Address(m_server.baseUrl(), QStringLiteral("Open"), action, Common(who.code, who.password) + extra));
}

QJsonArray TestServerActions::catalogue() const
{
    return call(QStringLiteral("GetClassList")).value(QStringLiteral("Data")).toArray();
}

QStringList TestServerActions::videoIdsOfHomePage() const
{
    const DemoServer::Student who = m_server.student(0);
    // The page comes from the html area, not Open, and arrives as raw bytes that are decoded as
    // UTF-8 before matching.
    const QString page = QString::fromUtf8(Get(Address(m_server.baseUrl(), QStringLiteral("html"),
        QStringLiteral("Home/index"), Common(who.code, who.password))));
    QStringList ids;
    QRegularExpressionMatchIterator it
        = QRegularExpression(QStringLiteral("data-vid=\"(\\d+)\"")).globalMatch(page);
    while (it.hasNext())
        ids.append(it.next().captured(1));
    return ids;
}

void TestServerActions::userLogin_data()
{
    QTest::addColumn<int>("student");
    QTest::addColumn<bool>("byMobile");
    QTest::addColumn<int>("unread");
    // unread is the Notice count each student must see. Logging in by mobile must give the same
    // count as logging in by code, which shows the mobile number is accepted as the login name.
    QTest::newRow("first student") << 0 << false << 2;
    QTest::newRow("first student by mobile") << 0 << true << 2;
    QTest::newRow("second student") << 1 << false << 3;
}

void TestServerActions::userLogin()
{
    QFETCH(int, student);
    QFETCH(bool, byMobile);
    QFETCH(int, unread);
    const DemoServer::Student who = m_server.student(student);
    // The login name is either the student's code or mobile number, with the same password in both
    // cases.
    const QJsonObject reply = GetJson(Address(m_server.baseUrl(), QStringLiteral("Open"),
        QStringLiteral("UserLogin"), Common(byMobile ? who.mobile : who.code, who.password)));
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
    QVERIFY(!reply.value(QStringLiteral("Message")).toString().isEmpty());
    const QJsonObject data = reply.value(QStringLiteral("Data")).toObject();
    QCOMPARE(data.value(QStringLiteral("USER_CODE")).toString(), who.code);
    QCOMPARE(data.value(QStringLiteral("MOBPHONE")).toString(), who.mobile);
    // Notice must be a JSON number, not numeric text, before its value is compared.
    QVERIFY(data.value(QStringLiteral("Notice")).isDouble());
    QCOMPARE(data.value(QStringLiteral("Notice")).toInt(), unread);
}

void TestServerActions::catalogueShape()
{
    const QJsonArray list = catalogue();
    QVERIFY(list.size() > 10);
    QHash<QString, QJsonObject> byId;
    for (const QJsonValue &value : list) {
        const QJsonObject node = value.toObject();
        // These four ids must be JSON strings even when they hold digits.
        for (const char *field : { "TP_ID", "TP_TYPE", "FTP_ID", "Vid" })
            QVERIFY2(node.value(QLatin1String(field)).isString(), field);
        // Tp_Name is a number here, compared below with the depth computed from the parent chain.
        QVERIFY(node.value(QStringLiteral("Tp_Name")).isDouble());
        QVERIFY(node.value(QStringLiteral("TP_IsComplete")).isBool());
        QVERIFY(!node.value(QStringLiteral("TP_TYPE")).toString().isEmpty());
        const QString id = node.value(QStringLiteral("TP_ID")).toString();
        QVERIFY2(!byId.contains(id), qPrintable(QStringLiteral("duplicate class ") + id));
        // "0" is the parent value of top-level lessons, so no class may use it as its own id.
        QVERIFY(id != QStringLiteral("0"));
        byId.insert(id, node);
    }
    // Every parent exists, the tree has no cycle, and the levels are:
    // lesson 1 (parent "0"), hidden 2, group 3, sub-class 4, leaf 5 (with a video).
    QHash<QString, int> children;
    int lessons = 0;
    // children counts classes under each parent id, "0" included; a class with no entry is a leaf.
    for (const QJsonObject &node : byId) {
        const QString parent = node.value(QStringLiteral("FTP_ID")).toString();
        children[parent] += 1;
        if (parent == QStringLiteral("0")) {
            ++lessons;
            continue;
        }
        QVERIFY2(byId.contains(parent), qPrintable(parent));
    }
    QVERIFY(lessons >= 2);
    for (const QJsonObject &node : byId) {
        // The walk starts at depth 1 and follows FTP_ID up to "0". A lesson stays at 1, and its
        // direct child reaches "0" after one step, giving 2. The at-most-5 check also ends the
        // walk if it hits a cycle or a parent the catalogue does not contain.
        int depth = 1;
        QString parent = node.value(QStringLiteral("FTP_ID")).toString();
        while (parent != QStringLiteral("0")) {
            parent = byId.value(parent).value(QStringLiteral("FTP_ID")).toString();
            QVERIFY(++depth <= 5);
        }
        QCOMPARE(node.value(QStringLiteral("Tp_Name")).toInt(), depth);
        // A class is a leaf when no class names it as a parent. Leaves must be exactly the classes
        // at depth 5, and only they carry a non-empty Vid.
        const bool leaf = !children.contains(node.value(QStringLiteral("TP_ID")).toString());
        QCOMPARE(depth == 5, leaf);
        QCOMPARE(!node.value(QStringLiteral("Vid")).toString().isEmpty(), leaf);
    }
}

void TestServerActions::videosOfTheCatalogue()
{
    QHash<QString, QJsonObject> classes;
    for (const QJsonValue &value : catalogue())
        classes.insert(value.toObject().value(QStringLiteral("TP_ID")).toString(), value.toObject());
    const QStringList ids = videoIdsOfHomePage();
    // At least 30 video ids, with none repeated, since a set of them must be as large as the list.
    QVERIFY(ids.size() >= 30);
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());

    QHash<QString, QStringList> videosOfLeaf;
    QHash<QString, int> videosOfSubClass;
    for (const QString &id : ids) {
        // Each video is resolved through GetVideo to the leaf named in its Classid.
        const QJsonObject reply = call(QStringLiteral("GetVideo"), { { QStringLiteral("vid"), id } });
        QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
        const QString leaf
            = reply.value(QStringLiteral("Data")).toObject().value(QStringLiteral("Classid")).toString();
        QVERIFY2(classes.contains(leaf), qPrintable(leaf));
        QCOMPARE(classes.value(leaf).value(QStringLiteral("Tp_Name")).toInt(), 5);
        videosOfLeaf[leaf].append(id);
        // Videos are also counted per sub-class, the leaf's parent, which adds up videos from all
        // of its leaves.
        videosOfSubClass[classes.value(leaf).value(QStringLiteral("FTP_ID")).toString()] += 1;
    }
    // A leaf's "Vid" is one of its own videos.
    for (auto it = videosOfLeaf.cbegin(); it != videosOfLeaf.cend(); ++it)
        QVERIFY(it.value().contains(classes.value(it.key()).value(QStringLiteral("Vid")).toString()));
    int largestSubClass = 0;
    for (int count : videosOfSubClass)
        largestSubClass = qMax(largestSubClass, count);
    // The sub-class totals add up every leaf below a sub-class, so this can pass even when each
    // single leaf holds only a few videos.
    QVERIFY2(largestSubClass >= 25, "one sub-class needs more than two pages of videos");
    int largestLeaf = 0;
    for (const QStringList &videos : videosOfLeaf)
        largestLeaf = qMax(largestLeaf, int(videos.size()));
    QVERIFY(largestLeaf >= 2);
}

void TestServerActions::getVideo()
{
    // value(3) gives an empty id when the page lists fewer than four videos, and GetVideo would
    // then refuse it.
    const QString videoId = videoIdsOfHomePage().value(3);
    const QJsonObject reply = call(QStringLiteral("GetVideo"), { { QStringLiteral("vid"), videoId } });
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
    const QJsonObject data = reply.value(QStringLiteral("Data")).toObject();
    for (const char *field : { "Classid", "Name", "Url", "UpdateTime" })
        QVERIFY2(data.value(QLatin1String(field)).isString(), field);
    for (const char *field : { "Num", "PayTime", "VideoTime" })
        QVERIFY2(data.value(QLatin1String(field)).isDouble(), field);
    // WatchTime only has to be present; its type is not checked.
    QVERIFY(data.contains(QStringLiteral("WatchTime")));
    QVERIFY(data.value(QStringLiteral("VideoTime")).toInt() > 0);
    QVERIFY(data.value(QStringLiteral("Num")).toInt() >= 1);
    // UpdateTime has a T between date and time, while GetVideoRecord's WatchTime uses a space.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                .match(data.value(QStringLiteral("UpdateTime")).toString())
                .hasMatch());

    // The seed file names the video by its title and its full address as web seed.
    int status = 0;
    // Url points to the seed file, which is fetched and decoded with ReadSeed.
    const QByteArray seedBytes = Get(data.value(QStringLiteral("Url")).toString(), &status);
    QCOMPARE(status, 200);
    const QVariantMap seed = ReadSeed(seedBytes);
    const QVariantMap info = seed.value(QStringLiteral("info")).toMap();
    QCOMPARE(QString::fromUtf8(info.value(QStringLiteral("name")).toByteArray()),
        data.value(QStringLiteral("Name")).toString() + QStringLiteral(".mp4"));
    QVERIFY(info.value(QStringLiteral("piece length")).toLongLong() > 0);
    // url-list is read as one byte string; if the server wrote a list, toByteArray would give
    // empty text and the suffix check would fail.
    const QString webSeed = QString::fromUtf8(seed.value(QStringLiteral("url-list")).toByteArray());
    QVERIFY2(
        webSeed.endsWith(QStringLiteral("/video/") + videoId + QStringLiteral(".mp4")), qPrintable(webSeed));
    const QByteArray video = Get(webSeed, &status);
    QCOMPARE(status, 200);
    // The bytes from the web seed must match the length recorded in the seed, and ftyp at offset 4
    // is the box type at the start of an MP4 file.
    QCOMPARE(qint64(video.size()), info.value(QStringLiteral("length")).toLongLong());
    QCOMPARE(video.mid(4, 4), QByteArray("ftyp"));
}

void TestServerActions::getVideoRefusals_data()
{
    QTest::addColumn<Parameters>("extra");
    QTest::addColumn<QString>("code");
    // A missing vid is a 400. Any vid that is present but matches nothing, including an empty one,
    // is a 404.
    QTest::newRow("no vid") << Parameters() << "400";
    QTest::newRow("unknown vid") << Parameters { { QStringLiteral("vid"), QStringLiteral("99999") } }
                                 << "404";
    // Quotes inside the vid are treated as part of an id that matches no video.
    QTest::newRow("quote in vid") << Parameters { { QStringLiteral("vid"), QStringLiteral("1' or '1'='1") } }
                                  << "404";
    QTest::newRow("empty vid") << Parameters { { QStringLiteral("vid"), QString() } } << "404";
}

void TestServerActions::getVideoRefusals()
{
    QFETCH(Parameters, extra);
    QFETCH(QString, code);
    const QJsonObject reply = call(QStringLiteral("GetVideo"), extra);
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), code);
    QVERIFY(!reply.value(QStringLiteral("Message")).toString().isEmpty());
    // Refusals carry no Data member at all.
    QVERIFY(!reply.contains(QStringLiteral("Data")));
}

void TestServerActions::watchRecords()
{
    const QJsonObject reply = call(QStringLiteral("GetVideoRecord"), {}, 0);
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
    const QJsonArray records = reply.value(QStringLiteral("Data")).toArray();
    QVERIFY(records.size() >= 3);
    // "9999" sorts after any date in this fixed-width form, so the first record always passes. For
    // these strings, text order matches time order.
    QString previous = QStringLiteral("9999");
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        for (const char *field : { "Id", "Name", "PicUrl", "WatchTime" })
            QVERIFY2(record.value(QLatin1String(field)).isString(), field);
        QVERIFY(record.value(QStringLiteral("VideoTime")).isDouble());
        QVERIFY(record.value(QStringLiteral("PayTime")).isDouble());
        const QString watched = record.value(QStringLiteral("WatchTime")).toString();
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                     .match(watched)
                     .hasMatch(),
            qPrintable(watched));
        QVERIFY2(watched <= previous, "newest first");
        previous = watched;
    }
    // The picture of the newest record is fetched and must start with the JPEG start bytes.
    int status = 0;
    const QByteArray picture
        = Get(records.first().toObject().value(QStringLiteral("PicUrl")).toString(), &status);
    QCOMPARE(status, 200);
    QVERIFY(picture.startsWith("\xFF\xD8"));

    // The second student has watched nothing yet.
    QCOMPARE(call(QStringLiteral("GetVideoRecord"), {}, 2).value(QStringLiteral("Data")).toArray().size(), 0);
}

void TestServerActions::updateVideoRecord()
{
    // Student 2 has no records before this slot, so exactly one is expected afterwards.
    const int student = 2;
    const QString videoId = videoIdsOfHomePage().value(7);
    // The watch time is sent with a space between date and time, to the second.
    const QString watched = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    QJsonObject reply = call(QStringLiteral("UpdateVideoRecord"),
        { { QStringLiteral("vid"), videoId }, { QStringLiteral("watchtime"), watched },
            { QStringLiteral("time"), QStringLiteral("17") } },
        student);
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("200"));

    QJsonArray records
        = call(QStringLiteral("GetVideoRecord"), {}, student).value(QStringLiteral("Data")).toArray();
    QCOMPARE(records.size(), 1);
    QJsonObject record = records.first().toObject();
    QCOMPARE(record.value(QStringLiteral("Id")).toString(), videoId);
    QCOMPARE(record.value(QStringLiteral("WatchTime")).toString(), watched);
    QCOMPARE(record.value(QStringLiteral("PayTime")).toInt(), 17);
    const QJsonObject video
        = call(QStringLiteral("GetVideo"), { { QStringLiteral("vid"), videoId } }, student)
              .value(QStringLiteral("Data"))
              .toObject();
    QCOMPARE(video.value(QStringLiteral("PayTime")).toInt(), 17);
    // GetVideo reports the same moment with T at index 10, where the space was. For example,
    // "2024-05-01 10:00:00" becomes "2024-05-01T10:00:00".
    QCOMPARE(video.value(QStringLiteral("WatchTime")).toString(),
        QString(watched).replace(10, 1, QLatin1Char('T')));
    // Other students do not see it.
    QCOMPARE(call(QStringLiteral("GetVideo"), { { QStringLiteral("vid"), videoId } }, 1)
                 .value(QStringLiteral("Data"))
                 .toObject()
                 .value(QStringLiteral("PayTime"))
                 .toInt(),
        0);

    // A later watch (sent with the stored "T" form) replaces it; an older one,
    // uploaded late from another machine, does not.
    const QString later
        = QDateTime::currentDateTime().addSecs(60).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"));
    // The later time, one minute ahead, is sent in the T form, so UpdateVideoRecord must accept
    // both separators.
    reply = call(QStringLiteral("UpdateVideoRecord"),
        { { QStringLiteral("vid"), videoId }, { QStringLiteral("watchtime"), later },
            { QStringLiteral("time"), QStringLiteral("30") } },
        student);
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
    // This older watch arrives last, but it must not replace the stored one.
    reply = call(QStringLiteral("UpdateVideoRecord"),
        { { QStringLiteral("vid"), videoId },
            { QStringLiteral("watchtime"), QStringLiteral("2020-01-01 08:00:00") },
            { QStringLiteral("time"), QStringLiteral("2") } },
        student);
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
    record = call(QStringLiteral("GetVideoRecord"), {}, student)
                 .value(QStringLiteral("Data"))
                 .toArray()
                 .first()
                 .toObject();
    // 30, not 2: the server keeps the record with the newer watch time, not the last one it
    // received.
    QCOMPARE(record.value(QStringLiteral("PayTime")).toInt(), 30);
    // GetVideoRecord returns the stored time with a space in place of the T that was sent.
    QCOMPARE(record.value(QStringLiteral("WatchTime")).toString(),
        QString(later).replace(10, 1, QLatin1Char(' ')));
}

void TestServerActions::updateVideoRecordRefusals_data()
{
    QTest::addColumn<QString>("vid");
    QTest::addColumn<QString>("watchtime");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("code");
    // "-" leaves the parameter out.
    QTest::newRow("no vid") << "-"
                            << "2024-05-01 10:00:00"
                            << "5"
                            << "400";
    // Video 10001 exists, so in each of these rows only the named parameter's problem can cause
    // the refusal.
    QTest::newRow("no watchtime") << "10001"
                                  << "-"
                                  << "5"
                                  << "400";
    QTest::newRow("no time") << "10001"
                             << "2024-05-01 10:00:00"
                             << "-"
                             << "400";
    // An unknown video is the only refusal here that is a 404; every malformed or missing
    // parameter gives 400.
    QTest::newRow("unknown video") << "99999"
                                   << "2024-05-01 10:00:00"
                                   << "5"
                                   << "404";
    QTest::newRow("month 13") << "10001"
                              << "2024-13-01 10:00:00"
                              << "5"
                              << "400";
    // The date is checked against the calendar, not just field ranges: the 30th passes a
    // day-up-to-31 check but is not a day of February.
    QTest::newRow("30 February") << "10001"
                                 << "2024-02-30 10:00:00"
                                 << "5"
                                 << "400";
    QTest::newRow("hour 24") << "10001"
                             << "2024-05-01 24:00:00"
                             << "5"
                             << "400";
    QTest::newRow("words") << "10001"
                           << "yesterday"
                           << "5"
                           << "400";
    // time must be a whole number written with digits only; -5, 5.5 and an empty value are all
    // refused.
    QTest::newRow("negative time") << "10001"
                                   << "2024-05-01 10:00:00"
                                   << "-5"
                                   << "400";
    QTest::newRow("time with fraction") << "10001"
                                        << "2024-05-01 10:00:00"
                                        << "5.5"
                                        << "400";
    QTest::newRow("empty time") << "10001"
                                << "2024-05-01 10:00:00"
                                << ""
                                << "400";
}

void TestServerActions::updateVideoRecordRefusals()
{
    QFETCH(QString, vid);
    QFETCH(QString, watchtime);
    QFETCH(QString, time);
    QFETCH(QString, code);
    // Student 1 has no records before this slot, so any record found afterwards could only have
    // come from a refused call.
    const int student = 1;
    Parameters extra;
    if (vid != QStringLiteral("-"))
        extra.append({ QStringLiteral("vid"), vid });
    if (watchtime != QStringLiteral("-"))
        extra.append({ QStringLiteral("watchtime"), watchtime });
    if (time != QStringLiteral("-"))
        extra.append({ QStringLiteral("time"), time });
    const QJsonObject reply = call(QStringLiteral("UpdateVideoRecord"), extra, student);
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), code);
    QVERIFY(!reply.value(QStringLiteral("Message")).toString().isEmpty());
    // A refusal must store nothing: the record list stays empty after every row.
    QCOMPARE(
        call(QStringLiteral("GetVideoRecord"), {}, student).value(QStringLiteral("Data")).toArray().size(),
        0);
}

void TestServerActions::unknownAction()
{
    // An unknown action still gets a JSON reply, whose Code is 404.
    const QJsonObject reply = call(QStringLiteral("DeleteEverything"));
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("404"));
    int status = 0;
    // Open/ with no action at all gives an HTTP 404 status rather than a JSON reply.
    Get(m_server.baseUrl() + QStringLiteral("Open/"), &status);
    QCOMPARE(status, 404);
}

void TestServerActions::requestLog()
{
    // The log is cleared first, so the four requests below are entries 0 to 3 in the order sent.
    m_server.clearRequestLog();
    QVERIFY(m_server.requestLog().isEmpty());
    call(QStringLiteral("GetVideo"), { { QStringLiteral("vid"), QStringLiteral("10002") } });
    const DemoServer::Student who = m_server.student(1);
    GetJson(Address(m_server.baseUrl(), QStringLiteral("Open"), QStringLiteral("UserLogin"),
        Common(who.code, QStringLiteral("wrong"))));
    Get(Address(m_server.baseUrl(), QStringLiteral("html"), QStringLiteral("Center/Users"),
        Common(who.code, who.password)));
    // This raw address skips Common, so it carries only an unusable token and no user or password.
    GetJson(m_server.baseUrl() + QStringLiteral("Open/GetClassList/?token=garbage"));

    const QList<QJsonObject> log = m_server.requestLog();
    QCOMPARE(log.size(), 4);
    QCOMPARE(log[0].value(QStringLiteral("area")).toString(), QStringLiteral("Open"));
    QCOMPARE(log[0].value(QStringLiteral("action")).toString(), QStringLiteral("GetVideo"));
    QCOMPARE(log[0].value(QStringLiteral("code")).toString(), QStringLiteral("200"));
    QCOMPARE(log[0].value(QStringLiteral("user")).toString(), m_server.student(0).code);
    const QJsonObject sent = log[0].value(QStringLiteral("params")).toObject();
    QCOMPARE(sent.value(QStringLiteral("vid")).toString(), QStringLiteral("10002"));
    QCOMPARE(sent.value(QStringLiteral("usermark")).toString(), QStringLiteral("plzk0"));
    // QJsonObject returns its keys sorted, so this compares the set of parameters Common sent plus
    // vid, not the order the server wrote them in.
    QCOMPARE(sent.keys(),
        (QStringList { QStringLiteral("pwd"), QStringLiteral("timestamp"), QStringLiteral("user"),
            QStringLiteral("usermark"), QStringLiteral("vid") }));

    QCOMPARE(log[1].value(QStringLiteral("action")).toString(), QStringLiteral("UserLogin"));
    QCOMPARE(log[1].value(QStringLiteral("code")).toString(), QStringLiteral("401"));
    QVERIFY(!log[1].value(QStringLiteral("message")).toString().isEmpty());
    // The log keeps the password exactly as sent, even when the login is refused.
    QCOMPARE(log[1].value(QStringLiteral("params")).toObject().value(QStringLiteral("pwd")).toString(),
        QStringLiteral("wrong"));

    // Pages are logged under the html area, with the page path as the action.
    QCOMPARE(log[2].value(QStringLiteral("area")).toString(), QStringLiteral("html"));
    QCOMPARE(log[2].value(QStringLiteral("action")).toString(), QStringLiteral("Center/Users"));
    QCOMPARE(log[2].value(QStringLiteral("code")).toString(), QStringLiteral("200"));

    QCOMPARE(log[3].value(QStringLiteral("action")).toString(), QStringLiteral("GetClassList"));
    QCOMPARE(log[3].value(QStringLiteral("code")).toString(), QStringLiteral("401"));
    // params must be present and JSON null; a missing member would be undefined and fail isNull.
    QVERIFY(log[3].value(QStringLiteral("params")).isNull());
}

void TestServerActions::sitePages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    // Each site page is an .aspx path at the server root, and text is a phrase the page must
    // contain.
    QTest::newRow("help") << "Help.aspx"
                          << "帮助中心";
    QTest::newRow("password") << "GetPassword.aspx"
                              << "找回密码";
    QTest::newRow("register") << "Register.aspx"
                              << "注册帐号";
}

void TestServerActions::sitePages()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    int status = 0;
    const QString page = QString::fromUtf8(Get(m_server.baseUrl() + path, &status));
    QCOMPARE(status, 200);
    QVERIFY(page.contains(text));
}

QTEST_GUILESS_MAIN(TestServerActions)
#include "tst_serveractions.moc"
