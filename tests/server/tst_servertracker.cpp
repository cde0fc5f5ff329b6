// The demo school's classroom tracker and its uplink cap: the tracker runs
// beside the file server, every seed names it, it tracks the school's lessons
// (and only those) across restarts, goes away with the server, and can be
// left out; the uplink serves a limited number of downloads at a time and
// tells the others when to come back.

#include "tests/support/DemoServer.h"
#include "tests/support/SchoolRequest.h"
#include "tests/support/SeedInfoHash.h"
#include "tests/support/TestFiles.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

namespace
{

const QString kVideo = QStringLiteral("10004");

QByteArray seedOf(const DemoServer &server, const QString &videoId)
{
    return ReadTestFile(server.contentDir() + "/www/seed/" + videoId + ".torrent");
}

// An announce as a student's engine makes it: the tracker's bencoded reply.
QByteArray announce(const QString &announceUrl, const QByteArray &infoHash, const QByteArray &peerId, int port,
    const QByteArray &event = QByteArray())
{
    QByteArray query = "info_hash=" + infoHash.toPercentEncoding() + "&peer_id=" + peerId.toPercentEncoding()
        + "&port=" + QByteArray::number(port) + "&uploaded=0&downloaded=0&left=1000&compact=1";
    if (!event.isEmpty())
        query += "&event=" + event;
    return SchoolRequest::Get(announceUrl + '?' + QString::fromLatin1(query));
}

// The compact form of a peer on 127.0.0.1 as trackers list it.
QByteArray compactLoopbackPeer(int port)
{
    return QByteArray("\x7f\x00\x00\x01", 4) + char((port >> 8) & 0xff) + char(port & 0xff);
}

bool answers(const QString &address)
{
    const QUrl url(address);
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    return socket.waitForConnected(2000);
}

} // namespace

class TestServerTracker : public QObject
{
    Q_OBJECT

private slots:
    void tracksTheSchoolsLessonsAcrossRestarts();
    void leftOutOnRequest();
    void uplinkTurnsAwayDownloadsBeyondItsSlots();
};

void TestServerTracker::tracksTheSchoolsLessonsAcrossRestarts()
{
    QTemporaryDir content;
    QString announceUrl;
    QByteArray infoHash;
    {
        DemoServer server(content.path());
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        announceUrl = server.announceUrl();
        QVERIFY2(announceUrl.startsWith("http://127.0.0.1:") && announceUrl.endsWith("/announce"),
            qPrintable(server.output()));
        // Asking for the video makes its seed.
        QTRY_VERIFY_WITH_TIMEOUT(!seedOf(server, kVideo).isEmpty(), 60000);
        const QByteArray seed = seedOf(server, kVideo);
        QVERIFY(seed.contains("8:announce" + QByteArray::number(announceUrl.toUtf8().size()) + ':'
            + announceUrl.toUtf8()));
        infoHash = SeedInfoHash(seed);
        QCOMPARE(infoHash.size(), 20);

        // Two students of the class: the second is told about the first.
        const QByteArray first = announce(announceUrl, infoHash, "-VT0100-aaaaaaaaaaaa", 51001, "started");
        QVERIFY2(first.contains("8:interval"), first.constData());
        const QByteArray second = announce(announceUrl, infoHash, "-VT0100-bbbbbbbbbbbb", 51002, "started");
        QVERIFY2(second.contains(compactLoopbackPeer(51001)), second.toPercentEncoding().constData());

        // A lesson the school does not publish is not tracked.
        const QByteArray stranger = announce(announceUrl, QByteArray(20, '\x5a'), "-VT0100-cccccccccccc", 51003);
        QVERIFY(stranger.contains("failure reason"));
        server.stop();
        // The tracker went with the server.
        QTRY_VERIFY_WITH_TIMEOUT(!answers(announceUrl), 10000);
    }
    // Started again on the same content: same address, so the seeds made
    // before stay valid and are still tracked.
    DemoServer again(content.path());
    QVERIFY2(again.start(), qPrintable(again.errorText()));
    QCOMPARE(again.announceUrl(), announceUrl);
    const QByteArray reply = announce(announceUrl, infoHash, "-VT0100-dddddddddddd", 51004, "started");
    QVERIFY2(reply.contains("8:interval"), reply.constData());
}

void TestServerTracker::leftOutOnRequest()
{
    QTemporaryDir content;
    {
        DemoServer server(content.path());
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        QTRY_VERIFY_WITH_TIMEOUT(!seedOf(server, kVideo).isEmpty(), 60000);
        QVERIFY(seedOf(server, kVideo).contains("announce"));
    }
    // Seeds that name a tracker no longer running are made again without it.
    DemoServer server(content.path());
    QVERIFY2(server.start({ "--tracker", "0" }), qPrintable(server.errorText()));
    QVERIFY(server.announceUrl().isEmpty());
    QVERIFY(!server.output().contains("opentracker"));
    QTRY_VERIFY_WITH_TIMEOUT(!seedOf(server, kVideo).isEmpty(), 60000);
    const QByteArray seed = seedOf(server, kVideo);
    QVERIFY(!seed.contains("announce"));
    QVERIFY(seed.contains(server.filesBaseUrl().toUtf8() + "video/" + kVideo.toUtf8() + ".mp4"));
}

void TestServerTracker::uplinkTurnsAwayDownloadsBeyondItsSlots()
{
    DemoServer server;
    QVERIFY2(server.start({ "--big-video", "2", "--uplink", "1000000", "--uplink-connections", "1" }),
        qPrintable(server.errorText()));
    QVERIFY(server.output().contains("Uplink: 1000000 bytes/s over 1 downloads at a time"));
    const QString video = server.contentDir() + "/www/video/90001.mp4";
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(video).size() == 2 * 1024 * 1024
            && !seedOf(server, "90001").isEmpty(), 120000);

    // Two students at once on a one-download uplink: one is served (at the
    // uplink's rate: about two seconds), the other told to come back.
    QNetworkAccessManager network;
    const QUrl url(server.filesBaseUrl() + "video/90001.mp4");
    QNetworkReply *first = network.get(QNetworkRequest(url));
    QTRY_VERIFY_WITH_TIMEOUT(first->bytesAvailable() > 0 || first->isFinished(), 30000);
    QNetworkReply *second = network.get(QNetworkRequest(url));
    QTRY_VERIFY_WITH_TIMEOUT(first->isFinished() && second->isFinished(), 60000);

    QCOMPARE(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    QCOMPARE(first->readAll().size(), 2 * 1024 * 1024);
    QCOMPARE(second->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 503);
    QVERIFY(second->rawHeader("Retry-After").toInt() > 0);

    // Once the slot is free the next one is served.
    QNetworkReply *third = network.get(QNetworkRequest(url));
    QTRY_VERIFY_WITH_TIMEOUT(third->isFinished(), 60000);
    QCOMPARE(third->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    delete first;
    delete second;
    delete third;
}

QTEST_GUILESS_MAIN(TestServerTracker)
#include "tst_servertracker.moc"
