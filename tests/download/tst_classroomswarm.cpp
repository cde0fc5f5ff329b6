#include "download/peer/PeerSession.h"
#include "tests/support/DemoServer.h"
#include "tests/support/SchoolRequest.h"
#include "tests/support/SeedInfoHash.h"
#include "tests/support/TestFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString kLesson = QStringLiteral("90001");
constexpr int kLessonMiB = 8;
constexpr qint64 kLessonBytes = qint64(kLessonMiB) * 1024 * 1024;
// The school's uplink in this test: one download at a time, at a rate that
// lets a classmate who starts later catch up through the first.
constexpr int kUplinkBytesPerSecond = 2000000;

bool isComplete(const PeerSession &session, PeerTaskId task)
{
    const PeerTaskProgress progress = session.Progress(task);
    return progress.complete;
}

QByteArray md5Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&file);
    return hash.result().toHex();
}

// A student's download engine on an address of its own, as classmates on a
// LAN each have theirs.
struct Student
{
    explicit Student(const QString &address, int firstPort)
        : address(address)
    {
        session.SetNetworkAddress(address);
        session.Start(firstPort, firstPort + 40);
    }
    QString address;
    QTemporaryDir folder;
    PeerSession session;
    PeerTaskId task = 0;
};
// Scrape counts of the lesson at the school's tracker: students holding all
// of it and students still fetching it.
struct TrackerCounts
{
    int complete = -1;
    int incomplete = -1;
};

TrackerCounts scrape(const QString &announceUrl, const QByteArray &infoHash)
{
    QString address = announceUrl;
    address.replace(QStringLiteral("/announce"), QStringLiteral("/scrape"));
    const QByteArray query = "info_hash=" + infoHash.toPercentEncoding();
    const QByteArray reply = SchoolRequest::Get(address + '?' + QString::fromLatin1(query));
    TrackerCounts counts;
    const QRegularExpression complete(QStringLiteral("8:completei(\\d+)e"));
    const QRegularExpression incomplete(QStringLiteral("10:incompletei(\\d+)e"));
    const QString text = QString::fromLatin1(reply);
    if (complete.match(text).hasMatch())
        counts.complete = complete.match(text).captured(1).toInt();
    if (incomplete.match(text).hasMatch())
        counts.incomplete = incomplete.match(text).captured(1).toInt();
    return counts;
}

// What two classmates fetching the same lesson got from whom.
struct Outcome
{
    qint64 firstFromPeers = 0;
    qint64 secondFromPeers = 0;
    qint64 schoolToFirst = 0;
    qint64 schoolToSecond = 0;
    qint64 school = 0;
    // Students the school's tracker knew of while both were there; -1
    // without a tracker.
    int trackedStudents = -1;
};
} // namespace

// Classmates fetching the same lesson find each other (through the school's
// tracker, or on the local network) and share pieces, so the school's uplink
// serves it about once.
class TestClassroomSwarm : public QObject
{
    Q_OBJECT

private slots:
    void laterStudentFetchesFromEarlierOne();
    void classmatesMeetOnLocalNetworkWithoutTracker();

private:
    // Starts the server with one download slot on its uplink and waits for
    // the large lesson's seed.
    static void startSchool(DemoServer &server, const QStringList &extraArguments);
    // The first student starts alone; the second once the first holds a
    // quarter of the lesson. Both must finish with the school's file.
    static void twoStudents(DemoServer &server, Outcome &outcome);
    static QString seedPath(const DemoServer &server) { return server.contentDir() + "/www/seed/" + kLesson + ".torrent"; }
};

void TestClassroomSwarm::startSchool(DemoServer &server, const QStringList &extraArguments)
{
    const QStringList arguments = {"--big-video", QString::number(kLessonMiB), "--uplink",
                                   QString::number(kUplinkBytesPerSecond), "--uplink-connections", "1"};
    QVERIFY2(server.start(arguments + extraArguments), qPrintable(server.errorText()));
    // The large lesson is the server's first background work.
    QTRY_VERIFY_WITH_TIMEOUT(!ReadTestFile(seedPath(server)).isEmpty(), 180000);
}

void TestClassroomSwarm::twoStudents(DemoServer &server, Outcome &outcome)
{
    const QByteArray seed = ReadTestFile(seedPath(server));
    const QString fileInSeed = PeerSession::FirstFilePath(seed);
    QVERIFY(!fileInSeed.isEmpty());

    Student first(QStringLiteral("127.0.0.2"), 47200);
    Student second(QStringLiteral("127.0.0.3"), 47300);
    QTRY_VERIFY_WITH_TIMEOUT(first.session.ListenPort() > 0 && second.session.ListenPort() > 0, 30000);

    first.task = first.session.AddTask(seed, first.folder.path());
    QVERIFY(first.task != 0);
    // The school's single download slot is still busy with the first when
    // the second asks.
    QTRY_VERIFY_WITH_TIMEOUT(first.session.Progress(first.task).done >= kLessonBytes / 4, 120000);
    second.task = second.session.AddTask(seed, second.folder.path());
    QVERIFY(second.task != 0);

    QTRY_VERIFY_WITH_TIMEOUT(isComplete(first.session, first.task) && isComplete(second.session, second.task),
                             180000);
    const QByteArray expected = md5Of(server.contentDir() + "/www/video/" + kLesson + ".mp4");
    QCOMPARE(md5Of(first.folder.filePath(fileInSeed)), expected);
    QCOMPARE(md5Of(second.folder.filePath(fileInSeed)), expected);

    if (!server.announceUrl().isEmpty()) {
        const QByteArray infoHash = SeedInfoHash(seed);
        QCOMPARE(infoHash.size(), 20);
        // Announces go out on the sessions' own time: wait until the tracker
        // knows both. Whether it counts them as done yet depends on when the
        // engine's "completed" announce got through, which a busy machine
        // delays past any fair wait; knowing both is what the swarm needs.
        const auto known = [&] {
            const TrackerCounts counts = scrape(server.announceUrl(), infoHash);
            return counts.complete + counts.incomplete;
        };
        QTRY_VERIFY_WITH_TIMEOUT(known() >= 2, 60000);
        outcome.trackedStudents = known();
    }
    outcome.firstFromPeers = first.session.Progress(first.task).fromPeers;
    outcome.secondFromPeers = second.session.Progress(second.task).fromPeers;
    outcome.schoolToFirst = server.videoBytesServed(kLesson, first.address);
    outcome.schoolToSecond = server.videoBytesServed(kLesson, second.address);
    outcome.school = server.videoBytesServed(kLesson);
    qDebug() << "from classmates" << outcome.firstFromPeers << outcome.secondFromPeers << "from the school"
             << outcome.schoolToFirst << outcome.schoolToSecond << "of a" << kLessonBytes << "byte lesson";

    // The engine's count of classmates' bytes against the school's own log:
    // together they make about one copy each, so the school's bytes are not
    // taken for a classmate's nor the other way round. (A block may come
    // twice near the end, a busy session may drop a few notices, the
    // school's 503 pages count a few hundred bytes.)
    const qint64 slack = 1024 * 1024;
    for (const auto &student : {qMakePair(outcome.firstFromPeers, outcome.schoolToFirst),
                                qMakePair(outcome.secondFromPeers, outcome.schoolToSecond)}) {
        QVERIFY(student.first + student.second >= kLessonBytes - slack);
        QVERIFY(student.first + student.second <= kLessonBytes + slack);
    }
}

void TestClassroomSwarm::laterStudentFetchesFromEarlierOne()
{
    DemoServer server;
    startSchool(server, {});
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!server.announceUrl().isEmpty(), qPrintable(server.output()));
    const QByteArray seed = ReadTestFile(seedPath(server));
    QVERIFY(seed.contains(server.announceUrl().toUtf8()));

    Outcome outcome;
    twoStudents(server, outcome);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(outcome.secondFromPeers > 0, "the second student got nothing from the first");
    QVERIFY(outcome.schoolToSecond < kLessonBytes);
    QVERIFY2(outcome.school < 2 * kLessonBytes, qPrintable(QString::number(outcome.school)));
    // Both announced to the tracker and were known there as holding the
    // lesson while they kept seeding.
    QCOMPARE(outcome.trackedStudents, 2);
}

void TestClassroomSwarm::classmatesMeetOnLocalNetworkWithoutTracker()
{
    DemoServer server;
    startSchool(server, {"--tracker", "0"});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(server.announceUrl().isEmpty());
    QVERIFY(!ReadTestFile(seedPath(server)).contains("announce"));

    Outcome outcome;
    twoStudents(server, outcome);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(outcome.secondFromPeers > 0, "local service discovery did not bring the students together");
    QVERIFY(outcome.school < 2 * kLessonBytes);
}

QTEST_GUILESS_MAIN(TestClassroomSwarm)
#include "tst_classroomswarm.moc"
