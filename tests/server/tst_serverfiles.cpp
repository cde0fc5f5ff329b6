// The demo server's files (videos with Range and pipelining, seed files,
// pictures, update files), its fault injection, and its content folder across
// restarts.

#include "tests/support/SchoolRequest.h"
#include "tests/support/DemoServer.h"
#include "tests/support/SeedInfoHash.h"
#include "tests/support/TestFiles.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <signal.h>

using namespace SchoolRequest;

// All slots share m_server, and some also start DemoServer instances of their own. Every fault is
// cleared inside the slot that set it. restartKeepsContent restarts m_server, and
// stopEndsFileServer, declared last, leaves it stopped.
class TestServerFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rangeRequests_data();
    void rangeRequests();
    void pipelinedRangeRequests();
    void contentTypes_data();
    void contentTypes();
    void updateFiles();
    void faults_data();
    void faults();
    void faultOnlyForSomeRequests();
    void faultFromCommandLine();
    void videoCutAfterBytes();
    void videoRateLimit();
    void bigVideoFollowsOption();
    void restartKeepsContent();
    void schoolsDoNotShareSwarms();
    void stopEndsFileServer();

private:
    // A null server means m_server. Either way the call signs in as student 0 of the server it
    // targets.
    QJsonObject call(const QString &action, const Parameters &extra = {}, DemoServer *server = nullptr) const;
    QString videoUrl(const QString &videoId);
    QByteArray videoBytes(const QString &videoId);

    DemoServer m_server;
};

void TestServerFiles::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    // Files are served from a separate base URL on the loopback address; PortOf takes its port so
    // raw sockets can reach it.
    QVERIFY(m_server.filesBaseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
}

QJsonObject TestServerFiles::call(const QString &action, const Parameters &extra, DemoServer *server) const
{
    const DemoServer &target = server ? *server : m_server;
    const DemoServer::Student who = target.student(0);
    return GetJson(
        Address(target.baseUrl(), QStringLiteral("Open"), action, Common(who.code, who.password) + extra));
}

QString TestServerFiles::videoUrl(const QString &videoId)
{
    // GetVideo makes sure the file exists.
    const QJsonObject reply = call(QStringLiteral("GetVideo"), { { QStringLiteral("vid"), videoId } });
    // The reply's VideoUrl is returned, or an empty string if GetVideo refused.
    return reply.value(QStringLiteral("Data")).toObject().value(QStringLiteral("VideoUrl")).toString();
}

QByteArray TestServerFiles::videoBytes(const QString &videoId)
{
    // Called only so that GetVideo produces the file. The bytes are then read straight from the
    // content folder to compare with what the server sends; a missing file gives an empty array.
    videoUrl(videoId);
    QFile file(m_server.contentDir() + QStringLiteral("/www/video/") + videoId + QStringLiteral(".mp4"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace
{
struct RawReply {
    int status = 0;
    QByteArray headers;
    QByteArray body;
};

// Sends `request` as it is and reads `count` replies from the one connection.
QList<RawReply> RawExchange(int port, const QByteArray &request, int count)
{
    // Fewer than count replies come back if the connection fails, closes early, or the 10 second
    // overall limit runs out.
    QList<RawReply> replies;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
    if (!socket.waitForConnected(5000))
        return replies;
    socket.write(request);
    socket.flush();
    QByteArray buffer;
    QElapsedTimer clock;
    clock.start();
    while (replies.size() < count && clock.elapsed() < 10000) {
        // Complete replies are taken from the buffer first; more data is read only when the buffer
        // does not yet hold a full reply.
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd >= 0) {
            RawReply reply;
            reply.headers = buffer.left(headerEnd);
            // The status is bytes 9 to 11 of the status line. For example, "HTTP/1.1 206 Partial
            // Content" gives 206.
            reply.status = reply.headers.mid(9, 3).toInt();
            int length = 0;
            for (const QByteArray &line : reply.headers.split('\n')) {
                // Header names are matched case-insensitively, and 15 is the length of
                // "content-length:". A reply without that header is taken as having an empty body.
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toInt();
            }
            // With pipelining, bytes after one body stay in the buffer and start the next reply.
            if (buffer.size() >= headerEnd + 4 + length) {
                reply.body = buffer.mid(headerEnd + 4, length);
                buffer.remove(0, headerEnd + 4 + length);
                replies.append(reply);
                continue;
            }
        }
        // The loop stops only when nothing arrives for 2 seconds and the socket is no longer
        // connected; an idle open connection keeps waiting until the overall clock runs out.
        if (!socket.waitForReadyRead(2000) && socket.state() != QAbstractSocket::ConnectedState)
            break;
        buffer += socket.readAll();
    }
    return replies;
}

// QUrl reports -1 when the address has no port.
int PortOf(const QString &base) { return QUrl(base).port(); }
} // namespace

void TestServerFiles::rangeRequests_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("from"); // -1: the last `length` bytes
    QTest::addColumn<qint64>("length");
    // Ranges are inclusive: 0-99 is 100 bytes, and 1000-17383 is 16384 bytes.
    QTest::newRow("first bytes") << "bytes=0-99" << 206 << qint64(0) << qint64(100);
    QTest::newRow("middle") << "bytes=1000-17383" << 206 << qint64(1000) << qint64(16384);
    // A length of -1 makes mid return everything from the start position to the end of the file.
    QTest::newRow("open end") << "bytes=5000-" << 206 << qint64(5000) << qint64(-1);
    QTest::newRow("suffix") << "bytes=-100" << 206 << qint64(-1) << qint64(100);
    // A start past the end must give 416. Rows without 206 check only the status.
    QTest::newRow("beyond the end") << "bytes=99999999-" << 416 << qint64(0) << qint64(0);
}

void TestServerFiles::rangeRequests()
{
    QFETCH(QString, range);
    QFETCH(int, status);
    QFETCH(qint64, from);
    QFETCH(qint64, length);
    const QByteArray file = videoBytes(QStringLiteral("10001"));
    // Over 20000 bytes, so 17383 and 5000 both fall inside the file.
    QVERIFY(file.size() > 20000);
    const QList<RawReply> replies = RawExchange(PortOf(m_server.filesBaseUrl()),
        "GET /video/10001.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + range.toLatin1() + "\r\n\r\n", 1);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().status, status);
    if (status != 206)
        return;
    const QByteArray expected = from < 0 ? file.right(int(length)) : file.mid(int(from), int(length));
    QCOMPARE(replies.first().body, expected);
    QVERIFY(replies.first().headers.contains("Content-Range: bytes "));
}

void TestServerFiles::pipelinedRangeRequests()
{
    // Web seeds send their next requests before the first answer arrives.
    const QByteArray file = videoBytes(QStringLiteral("10002"));
    QVERIFY(file.size() > 40000);
    // The three inclusive ranges go out in one write, before any reply. The last one, 32768-32999,
    // is 232 bytes, and the replies must come back in request order.
    const QList<QPair<int, int>> ranges = { { 0, 16383 }, { 16384, 32767 }, { 32768, 32999 } };
    QByteArray request;
    for (const auto &range : ranges)
        request += "GET /video/10002.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes="
            + QByteArray::number(range.first) + '-' + QByteArray::number(range.second) + "\r\n\r\n";
    const QList<RawReply> replies = RawExchange(PortOf(m_server.filesBaseUrl()), request, 3);
    QCOMPARE(replies.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(replies[i].status, 206);
        QCOMPARE(replies[i].body, file.mid(ranges[i].first, ranges[i].second - ranges[i].first + 1));
    }
}

void TestServerFiles::contentTypes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("start");
    // The empty start for the video row makes the startsWith check always pass.
    QTest::newRow("video") << "video/10004.mp4"
                           << "video/mp4" << QByteArray();
    QTest::newRow("seed file") << "seed/10004.torrent"
                               << "application/x-bittorrent" << QByteArray("d");
    QTest::newRow("picture") << "picture/10004.jpg"
                             << "image/jpeg" << QByteArray("\xFF\xD8");
}

void TestServerFiles::contentTypes()
{
    QFETCH(QString, path);
    QFETCH(QString, type);
    QFETCH(QByteArray, start);
    // videoUrl is called so the files for video 10004 are produced before they are fetched
    // directly.
    videoUrl(QStringLiteral("10004"));
    const QList<RawReply> replies = RawExchange(PortOf(m_server.filesBaseUrl()),
        "GET /" + path.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 1);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().status, 200);
    QVERIFY2(replies.first().headers.contains("Content-Type: " + type.toLatin1()), replies.first().headers);
    QVERIFY(replies.first().body.startsWith(start));
    const QList<RawReply> missing = RawExchange(
        PortOf(m_server.filesBaseUrl()), "GET /video/00000.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 1);
    // value(0) gives a RawReply with status 0 when nothing came back, so the comparison fails
    // instead of indexing an empty list.
    QCOMPARE(missing.value(0).status, 404);
}

void TestServerFiles::updateFiles()
{
    for (const QString &base : { m_server.baseUrl(), m_server.filesBaseUrl() }) {
        int status = 0;
        const QByteArray text = Get(base + QStringLiteral("update/ver.ini"), &status);
        QCOMPARE(status, 200);
        QVERIFY2(text.contains("[update]") && text.contains("VERSION=1"), text);
    }
    // A file published into the folder is served at once.
    QFile published(m_server.contentDir() + QStringLiteral("/update/Updater"));
    // The file is written straight into the content folder, with no call to the server, and both
    // bases must serve it right away.
    QVERIFY(published.open(QIODevice::WriteOnly));
    published.write("updater program bytes");
    published.close();
    QCOMPARE(
        Get(m_server.filesBaseUrl() + QStringLiteral("update/Updater")), QByteArray("updater program bytes"));
    QCOMPARE(Get(m_server.baseUrl() + QStringLiteral("update/Updater")), QByteArray("updater program bytes"));
}

void TestServerFiles::faults_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("expect"); // code:X, malformed, closed, delayed
    // A code rule sets the reply's Code, and a third part sets its Message. Even without that
    // part, the reply must still carry a non-empty Message.
    QTest::newRow("internal error") << "UserLogin"
                                    << "code:500:内部错误"
                                    << "code:500:内部错误";
    QTest::newRow("refusal without message") << "GetClassList"
                                             << "code:403"
                                             << "code:403";
    QTest::newRow("not JSON") << "GetVideoRecord"
                              << "malformed"
                              << "malformed";
    QTest::newRow("closed") << "GetVideo"
                            << "close"
                            << "closed";
    // A delay alone still gives a normal 200 reply. The check allows 500 ms against the rule's 600
    // for timer slack.
    QTest::newRow("delayed") << "UserLogin"
                             << "delay:600"
                             << "delayed";
    // Rules join with a comma, so a delay and a refusal both apply to one request.
    QTest::newRow("delayed refusal") << "UserLogin"
                                     << "delay:600,code:500"
                                     << "code:500";
    // "*" faults every action; the slot exercises it through GetClassList.
    QTest::newRow("every action") << "*"
                                  << "code:503"
                                  << "code:503";
}

void TestServerFiles::faults()
{
    QFETCH(QString, action);
    QFETCH(QString, rule);
    QFETCH(QString, expect);
    QVERIFY(m_server.setFault(action, rule));
    const QString target = action == QStringLiteral("*") ? QStringLiteral("GetClassList") : action;
    const DemoServer::Student who = m_server.student(0);
    Parameters parameters = Common(who.code, who.password);
    if (target == QStringLiteral("GetVideo"))
        parameters.append({ QStringLiteral("vid"), QStringLiteral("10001") });
    QElapsedTimer clock;
    clock.start();
    int status = 0;
    QString error;
    const QByteArray body
        = Get(Address(m_server.baseUrl(), QStringLiteral("Open"), target, parameters), &status, &error);
    const qint64 elapsed = clock.elapsed();
    // Faults are cleared before any check, so a failing check cannot leave the fault active for
    // later slots.
    QVERIFY(m_server.clearFaults());

    // A body that is not JSON gives an empty object here, so only the code and delayed branches
    // read it.
    const QJsonObject reply = QJsonDocument::fromJson(body).object();
    if (expect.startsWith(QStringLiteral("code:"))) {
        const QStringList parts = expect.split(QLatin1Char(':'));
        QCOMPARE(reply.value(QStringLiteral("Code")).toString(), parts.at(1));
        QVERIFY(!reply.value(QStringLiteral("Message")).toString().isEmpty());
        if (parts.size() > 2)
            QCOMPARE(reply.value(QStringLiteral("Message")).toString(), parts.at(2));
        if (rule.startsWith(QStringLiteral("delay")))
            QVERIFY(elapsed >= 500);
    } else if (expect == QStringLiteral("malformed")) {
        QVERIFY(!body.isEmpty());
        QJsonParseError parseError;
        QJsonDocument::fromJson(body, &parseError);
        QVERIFY(parseError.error != QJsonParseError::NoError);
    } else if (expect == QStringLiteral("closed")) {
        QVERIFY(body.isEmpty());
        QCOMPARE(status, 0);
        QVERIFY(!error.isEmpty());
    } else if (expect == QStringLiteral("delayed")) {
        QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
        QVERIFY2(elapsed >= 500, qPrintable(QString::number(elapsed)));
    }
    // Requests answered by a fault still appear in the request log for their action.
    const QList<QJsonObject> log = m_server.requestLog(target);
    QVERIFY(!log.isEmpty());
    // After clearing, the action answers normally again.
    QCOMPARE(call(target,
                 target == QStringLiteral("GetVideo")
                     ? Parameters { { QStringLiteral("vid"), QStringLiteral("10001") } }
                     : Parameters())
                 .value(QStringLiteral("Code"))
                 .toString(),
        QStringLiteral("200"));
}

void TestServerFiles::faultOnlyForSomeRequests()
{
    // times:2 limits the fault to the next two GetClassList requests. The UserLogin in between
    // uses none of them, so the third GetClassList is the second 500 and the fourth is a 200
    // again.
    QVERIFY(m_server.setFault(QStringLiteral("GetClassList"), QStringLiteral("code:500,times:2")));
    QCOMPARE(
        call(QStringLiteral("GetClassList")).value(QStringLiteral("Code")).toString(), QStringLiteral("500"));
    QCOMPARE(
        call(QStringLiteral("UserLogin")).value(QStringLiteral("Code")).toString(), QStringLiteral("200"));
    QCOMPARE(
        call(QStringLiteral("GetClassList")).value(QStringLiteral("Code")).toString(), QStringLiteral("500"));
    QCOMPARE(
        call(QStringLiteral("GetClassList")).value(QStringLiteral("Code")).toString(), QStringLiteral("200"));

    // Pages take faults too: a refused page is an HTTP error page.
    QVERIFY(m_server.setFault(QStringLiteral("Home/index"), QStringLiteral("code:500,times:1")));
    const DemoServer::Student who = m_server.student(0);
    int status = 0;
    Get(Address(m_server.baseUrl(), QStringLiteral("html"), QStringLiteral("Home/index"),
            Common(who.code, who.password)),
        &status);
    // A page faulted with code:500 is expected to answer with HTTP status 503.
    QCOMPARE(status, 503);
    // setFault returns false for a rule it cannot parse.
    QVERIFY(!m_server.setFault(QStringLiteral("UserLogin"), QStringLiteral("explode")));
    QVERIFY(m_server.clearFaults());
}

void TestServerFiles::faultFromCommandLine()
{
    DemoServer other;
    // --fault action=rule at start time affects only the named action, as GetClassList's normal
    // reply shows.
    QVERIFY2(other.start({ QStringLiteral("--fault"), QStringLiteral("UserLogin=code:403:帐号已停用") }),
        qPrintable(other.errorText()));
    const QJsonObject reply = call(QStringLiteral("UserLogin"), {}, &other);
    QCOMPARE(reply.value(QStringLiteral("Code")).toString(), QStringLiteral("403"));
    QCOMPARE(reply.value(QStringLiteral("Message")).toString(), QStringLiteral("帐号已停用"));
    QCOMPARE(call(QStringLiteral("GetClassList"), {}, &other).value(QStringLiteral("Code")).toString(),
        QStringLiteral("200"));

    DemoServer refused;
    // An unknown rule on the command line stops the start, and the output says why.
    QVERIFY(!refused.start({ QStringLiteral("--fault"), QStringLiteral("UserLogin=explode") }));
    QVERIFY(refused.output().contains(QStringLiteral("unknown fault")));
}

void TestServerFiles::videoCutAfterBytes()
{
    const QByteArray file = videoBytes(QStringLiteral("10003"));
    QVERIFY(file.size() > 8000);
    // Rate 0, the same value the state shows after clearFaults, together with a cut of video 10003
    // after 4000 bytes.
    QVERIFY(m_server.setVideoLimits(0, { { QStringLiteral("10003"), 4000 } }));
    int status = 0;
    QString error;
    QNetworkAccessManager manager;
    // The body and the error are both read from the same reply. The 10 second timer ends the loop
    // if finished never arrives.
    const QByteArray cut = [&] {
        QNetworkReply *reply
            = manager.get(QNetworkRequest(QUrl(m_server.filesBaseUrl() + QStringLiteral("video/10003.mp4"))));
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        const QByteArray body = reply->readAll();
        error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
        delete reply;
        return body;
    }();
    // Exactly the first 4000 bytes must arrive, and the reply must end in an error.
    QCOMPARE(cut, file.left(4000));
    QVERIFY2(!error.isEmpty(), "the transfer must fail, not end as if complete");
    // Ranges below the cut are whole; one across it stops at the cut.
    QList<RawReply> replies = RawExchange(PortOf(m_server.filesBaseUrl()),
        "GET /video/10003.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=100-199\r\n\r\n", 1);
    QCOMPARE(replies.value(0).status, 206);
    QCOMPARE(replies.value(0).body, file.mid(100, 100));
    // Range 3900-4999 crosses the cut at 4000, so no complete reply can arrive and RawExchange
    // returns none.
    replies = RawExchange(PortOf(m_server.filesBaseUrl()),
        "GET /video/10003.mp4 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=3900-4999\r\n\r\n", 1);
    QVERIFY(replies.isEmpty());
    // Other videos are untouched, and clearing restores the whole file.
    QCOMPARE(Get(m_server.filesBaseUrl() + QStringLiteral("video/10001.mp4"), &status).size(),
        videoBytes(QStringLiteral("10001")).size());
    QVERIFY(m_server.clearFaults());
    QCOMPARE(Get(m_server.filesBaseUrl() + QStringLiteral("video/10003.mp4"), &status), file);
}

void TestServerFiles::videoRateLimit()
{
    // limit_rate is the file server's per-connection rate, in bytes per second.
    QVERIFY(m_server.setVideoLimits(300000));
    const QJsonObject state = m_server.control(QStringLiteral("state"));
    QCOMPARE(state.value(QStringLiteral("videoRate")).toInt(), 300000);
    QFile conf(m_server.contentDir() + QStringLiteral("/nginx/nginx.conf"));
    QVERIFY(conf.open(QIODevice::ReadOnly));
    // The limit is written into the file server's configuration in the content folder.
    QVERIFY(conf.readAll().contains("limit_rate 300000;"));
    int status = 0;
    // Under the limit, the video still arrives whole.
    QCOMPARE(Get(m_server.filesBaseUrl() + QStringLiteral("video/10001.mp4"), &status),
        videoBytes(QStringLiteral("10001")));
    QVERIFY(m_server.clearFaults());
    QCOMPARE(m_server.control(QStringLiteral("state")).value(QStringLiteral("videoRate")).toInt(), 0);
}

void TestServerFiles::bigVideoFollowsOption()
{
    DemoServer big;
    // --big-video 2 adds video 90001, 2 × 1048576 bytes long, to the catalogue.
    QVERIFY2(big.start({ QStringLiteral("--big-video"), QStringLiteral("2") }), qPrintable(big.errorText()));
    // Reports whether any catalogue node has 90001 as its Vid.
    const auto hasBigLesson = [&big, this] {
        const QJsonArray list
            = call(QStringLiteral("GetClassList"), {}, &big).value(QStringLiteral("Data")).toArray();
        for (const QJsonValue &node : list) {
            if (node.toObject().value(QStringLiteral("Vid")).toString() == QStringLiteral("90001"))
                return true;
        }
        return false;
    };
    QVERIFY(hasBigLesson());
    const QJsonObject video
        = call(QStringLiteral("GetVideo"), { { QStringLiteral("vid"), QStringLiteral("90001") } }, &big)
              .value(QStringLiteral("Data"))
              .toObject();
    int status = 0;
    const QByteArray bytes = Get(video.value(QStringLiteral("VideoUrl")).toString(), &status);
    QCOMPARE(status, 200);
    QCOMPARE(bytes.size(), 2 * 1048576);
    QCOMPARE(bytes.mid(4, 4), QByteArray("ftyp"));

    // After a restart without the option, the lesson is gone and GetVideo answers 404, so the
    // option does not carry over.
    big.stop();
    QVERIFY2(big.start(), qPrintable(big.errorText()));
    QVERIFY(!hasBigLesson());
    QCOMPARE(call(QStringLiteral("GetVideo"), { { QStringLiteral("vid"), QStringLiteral("90001") } }, &big)
                 .value(QStringLiteral("Code"))
                 .toString(),
        QStringLiteral("404"));
}

// Two schools on one machine publish the same lesson file under different
// info-hashes, so a student of one never finds the other's students by local
// discovery; a restart keeps the school's own hash (checked above by the seed
// file staying untouched).
void TestServerFiles::schoolsDoNotShareSwarms()
{
    DemoServer other;
    QVERIFY2(other.start(), qPrintable(other.errorText()));
    // The same lesson path inside each server's own content folder.
    const QString lesson = QStringLiteral("/www/seed/10001.torrent");
    // Seed files may appear some time after start, so each check waits up to 60 seconds for a
    // non-empty file.
    QTRY_VERIFY_WITH_TIMEOUT(!ReadTestFile(m_server.contentDir() + lesson).isEmpty(), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!ReadTestFile(other.contentDir() + lesson).isEmpty(), 60000);
    const QByteArray ours = SeedInfoHash(ReadTestFile(m_server.contentDir() + lesson));
    const QByteArray theirs = SeedInfoHash(ReadTestFile(other.contentDir() + lesson));
    // 20 bytes, the size of a BitTorrent info-hash.
    QCOMPARE(ours.size(), 20);
    QCOMPARE(theirs.size(), 20);
    QVERIFY(ours != theirs);
}

void TestServerFiles::restartKeepsContent()
{
    const QString seedBefore
        = call(QStringLiteral("GetVideo"), { { QStringLiteral("vid"), QStringLiteral("10005") } })
              .value(QStringLiteral("Data"))
              .toObject()
              .value(QStringLiteral("Url"))
              .toString();
    const QString videoPath = m_server.contentDir() + QStringLiteral("/www/video/10005.mp4");
    const QString seedPath = m_server.contentDir() + QStringLiteral("/www/seed/10005.torrent");
    // Modification times are recorded so the restart can be shown not to rewrite the video or its
    // seed file.
    const QDateTime videoTime = QFileInfo(videoPath).lastModified();
    const QDateTime seedTime = QFileInfo(seedPath).lastModified();
    const QString watched = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // A watch record written before the stop must survive the restart.
    QCOMPARE(
        call(QStringLiteral("UpdateVideoRecord"),
            { { QStringLiteral("vid"), QStringLiteral("10005") }, { QStringLiteral("watchtime"), watched },
                { QStringLiteral("time"), QStringLiteral("9") } })
            .value(QStringLiteral("Code"))
            .toString(),
        QStringLiteral("200"));

    const QString filesBefore = m_server.filesBaseUrl();
    m_server.stop();
    QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
    // The file server keeps the same address across the restart.
    QCOMPARE(m_server.filesBaseUrl(), filesBefore);
    QCOMPARE(QFileInfo(videoPath).lastModified(), videoTime);
    QCOMPARE(QFileInfo(seedPath).lastModified(), seedTime);
    const QJsonObject after
        = call(QStringLiteral("GetVideo"), { { QStringLiteral("vid"), QStringLiteral("10005") } })
              .value(QStringLiteral("Data"))
              .toObject();
    QCOMPARE(after.value(QStringLiteral("Url")).toString(), seedBefore);
    QCOMPARE(after.value(QStringLiteral("PayTime")).toInt(), 9);
    const QJsonArray records = call(QStringLiteral("GetVideoRecord")).value(QStringLiteral("Data")).toArray();
    // The watch time was just set to the current time, so this record comes first among student
    // 0's records, newest first.
    QCOMPARE(records.first().toObject().value(QStringLiteral("Id")).toString(), QStringLiteral("10005"));
    QCOMPARE(records.first().toObject().value(QStringLiteral("WatchTime")).toString(), watched);
}

void TestServerFiles::stopEndsFileServer()
{
    // The file server's process id comes from the pid file in the content folder.
    QFile pidFile(m_server.contentDir() + QStringLiteral("/nginx/nginx.pid"));
    QVERIFY(pidFile.open(QIODevice::ReadOnly));
    const int nginxPid = pidFile.readAll().trimmed().toInt();
    QVERIFY(nginxPid > 0);
    // kill with signal 0 only tests that the process exists; nothing is sent to it.
    QCOMPARE(kill(nginxPid, 0), 0);
    const int filesPort = PortOf(m_server.filesBaseUrl());
    // Declared last, so m_server stays stopped for the rest of the run.
    m_server.stop();
    QVERIFY(m_server.output().contains(QStringLiteral("stopping")));
    // QTRY_VERIFY polls until the process is gone, since it may outlive stop() briefly.
    QTRY_VERIFY(kill(nginxPid, 0) != 0);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(filesPort));
    // Once stopped, nothing accepts connections on the files port anymore.
    QVERIFY(!socket.waitForConnected(2000));
}

QTEST_GUILESS_MAIN(TestServerFiles)
#include "tst_serverfiles.moc"
