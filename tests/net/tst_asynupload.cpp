/*
 * Tests the asynchronous watch-record uploader against a loopback HTTP server that can answer at
 * once, hold its answer until released, or reply with a scripted body and status. Each test starts
 * with a fresh environment and server, points VANTRO_SERVER at that server, switches to a new user
 * and turns online mode on. Records are written through UpdateVideo and read back through
 * SelectVideos. The checks compare the server's captured paths, parameters and raw query strings
 * with each row's uploaded flag. Cleanup forces a refusing reply, releases anything held and waits
 * for zero requests in flight before anything is torn down, because the uploader is one shared
 * instance.
 */
#include "core/AppValues.h"
#include "download/VideoRowBatch.h"
#include "net/AsynNetCommunication.h"
#include "store/PendingWatchRecords.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "tests/support/ScriptedHttpServer.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtTest>

// The watch-record upload against a loopback server that holds its answers,
// so the test sees what is in flight at every step.
class TestAsynUpload : public QObject
{
    Q_OBJECT

private:
    QScopedPointer<TestEnvironment> m_environment;
    QScopedPointer<ScriptedHttpServer> m_server;
    int m_user = 0;

    // Returns the uploaded column as text. It gives "missing" unless exactly one row matches, so a
    // deleted row can be told apart from a null flag, which reads back as empty text.
    static QString uploaded(const QString &id)
    {
        QVariantList rows;
        SelectVideos("where id = :id", { "uploaded" }, rows, { { ":id", id } });
        return rows.size() == 1 ? rows.first().toMap().value("uploaded").toString() : QString("missing");
    }

    // Every record gets the same watch time, 2015-12-01 10:13:28. An invalid uploadedFlag leaves
    // the column out of the row, and the v4 check expects such a row to read back as empty text.
    static void addRecord(const QString &id, const QVariant &uploadedFlag, int playtime = 93)
    {
        QVariantMap row { { "title", "lesson " + id },
                          { "watchtime", QDateTime(QDate(2015, 12, 1), QTime(10, 13, 28)) },
                          { "playtime", playtime } };
        if (uploadedFlag.isValid())
            row.insert("uploaded", uploadedFlag);
        UpdateVideo(id, row, true);
    }

    bool waitForRequests(int count)
    {
        // Polls for up to 5000 ms and returns false on timeout, so QVERIFY fails instead of the
        // test hanging.
        return QTest::qWaitFor([&] { return m_server->requests.size() >= count; }, 5000);
    }

    // The same process-wide object serves every test, so state left in flight would carry into the
    // next test.
    static AsynNetCommunication *upload() { return AsynNetCommunication::Instance(); }

private slots:
    void init()
    {
        m_environment.reset(new TestEnvironment);
        m_server.reset(new ScriptedHttpServer);
        // Set before any upload is triggered, so requests reach this test's server rather than a
        // real one.
        qputenv("VANTRO_SERVER", m_server->baseUrl().toUtf8());
        // A fresh user per test: the uploader is one per process.
        TestEnvironment::UseUser(QString("uploader%1").arg(++m_user));
        SetAppValue(ValueNames::kPassword, "pw");
        SetAppValue(ValueNames::kOnlineMode, true);
    }

    void cleanup()
    {
        // Let nothing stay in flight into the next test.
        m_server->setMode(ScriptedHttpServer::Answer);
        // A Code 300 answer stops the upload chain (see failureKeepsRecordPending), so releasing
        // held requests here starts no further sends.
        m_server->setReply("{\"Code\":\"300\",\"Message\":\"stop\"}");
        m_server->releaseHeld();
        // Waits until the uploader has nothing outstanding before the server it talks to is
        // destroyed.
        QTRY_COMPARE(upload()->requestsInFlight(), 0);
        m_server.reset();
        m_environment.reset();
    }

    // Of v1 (false), v2 (false), v3 (true) and v4 (null), only v1 and v2 are sent, in that order,
    // each one only after the previous answer.
    void sendsOneAtATimeInOrder()
    {
        addRecord("v1", false, 93);
        addRecord("v2", false, 7);
        addRecord("v3", true);
        addRecord("v4", QVariant()); // uploaded null: never sent
        m_server->setMode(ScriptedHttpServer::Hold);

        upload()->UploadNextRecord();
        upload()->UploadNextRecord(); // a second trigger while one is in flight does nothing
        QVERIFY(waitForRequests(1));
        // Gives a second request time to appear if the second trigger had started one; exactly one
        // must be seen.
        QTest::qWait(100);
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(upload()->requestsInFlight(), 1);

        const ScriptedHttpServer::Request first = m_server->requests.first();
        QCOMPARE(first.path, QString("/Open/UpdateVideoRecord/"));
        QCOMPARE(first.parameters.value("vid"), QString("v1"));
        QCOMPARE(first.parameters.value("watchtime"), QString("2015-12-01 10:13:28"));
        QCOMPARE(first.parameters.value("time"), QString("93"));
        QCOMPARE(first.parameters.value("user"), QString("uploader%1").arg(m_user));
        QCOMPARE(first.parameters.value("pwd"), QString("pw"));
        QCOMPARE(first.parameters.value("usermark"), QString("plzk0"));
        // Parameters go out sorted by key (pwd, time, timestamp, user, usermark, vid, watchtime)
        // with sign last. The timestamp varies, so only the prefix and the fixed middle are
        // checked.
        QVERIFY(first.query.startsWith("pwd=pw&time=93&timestamp="));
        QVERIFY(first.query.contains(QString("&user=uploader%1&usermark=plzk0&vid=v1&watchtime=2015-12-01 10:13:28&sign=").arg(m_user)));
        // The flag stays false while the answer is held; it turns true only once the server
        // accepts.
        QCOMPARE(uploaded("v1"), QString("false"));

        // Releasing lets the default success reply through: v1 becomes true and the uploader moves
        // on to v2 by itself.
        m_server->releaseHeld();
        QVERIFY(waitForRequests(2));
        QCOMPARE(uploaded("v1"), QString("true"));
        QCOMPARE(m_server->requests.at(1).parameters.value("vid"), QString("v2"));
        QCOMPARE(m_server->requests.at(1).parameters.value("time"), QString("7"));
        QCOMPARE(uploaded("v2"), QString("false"));

        m_server->releaseHeld();
        QTRY_COMPARE(uploaded("v2"), QString("true"));
        QTRY_COMPARE(upload()->requestsInFlight(), 0);
        QTest::qWait(100);
        QCOMPARE(m_server->requests.size(), 2);
        // v4's null flag is left untouched, and neither v3 nor v4 produced a request.
        QCOMPARE(uploaded("v4"), QString());
    }

    void failureKeepsRecordPending_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("refused") << QByteArray("{\"Code\":\"300\",\"Message\":\"no\"}") << 200;
        QTest::newRow("server error 500") << QByteArray("{\"Code\":\"500\",\"Message\":\"db\"}") << 200;
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << 200;
        QTest::newRow("no Code") << QByteArray("{\"Message\":\"ok\"}") << 200;
        QTest::newRow("HTTP error") << QByteArray("{\"Code\":\"200\"}") << 502;
    }

    void failureKeepsRecordPending()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        addRecord("a1", false);
        addRecord("a2", false);
        m_server->setReply(body, status);

        upload()->UploadNextRecord();
        QVERIFY(waitForRequests(1));
        QTRY_COMPARE(upload()->requestsInFlight(), 0);
        QTest::qWait(100);
        // The chain stops: the second record waits for the next trigger.
        QCOMPARE(m_server->requests.size(), 1);
        QCOMPARE(uploaded("a1"), QString("false"));
        QCOMPARE(uploaded("a2"), QString("false"));

        // The next trigger offers the same record again, and then the rest.
        m_server->setReply("{\"Code\":200,\"Message\":\"ok\"}");
        // The success reply above gives Code as the number 200 rather than the string "200", and
        // it is accepted too. One trigger now sends a1 again and then chains on to a2.
        upload()->UploadNextRecord();
        QVERIFY(waitForRequests(3));
        QCOMPARE(m_server->requests.at(1).parameters.value("vid"), QString("a1"));
        QCOMPARE(m_server->requests.at(2).parameters.value("vid"), QString("a2"));
        QTRY_COMPARE(uploaded("a2"), QString("true"));
        QCOMPARE(uploaded("a1"), QString("true"));
    }

    void nothingWhenOfflineOrNothingPending_data()
    {
        QTest::addColumn<QVariant>("onlineMode");
        QTest::addColumn<QVariant>("uploadedFlag");
        QTest::newRow("offline login") << QVariant(false) << QVariant(false);
        QTest::newRow("no login yet") << QVariant() << QVariant(false);
        QTest::newRow("only null uploaded") << QVariant(true) << QVariant();
        QTest::newRow("only uploaded") << QVariant(true) << QVariant(true);
    }

    void nothingWhenOfflineOrNothingPending()
    {
        QFETCH(QVariant, onlineMode);
        QFETCH(QVariant, uploadedFlag);
        SetAppValue(ValueNames::kOnlineMode, onlineMode);
        addRecord("n1", uploadedFlag);
        upload()->UploadNextRecord();
        // Waits long enough for a stray request to show up before asserting there was none.
        QTest::qWait(200);
        QCOMPARE(upload()->requestsInFlight(), 0);
        QCOMPARE(m_server->requests.size(), 0);
    }

    // The player saves a newer position while the older one travels: the
    // acceptance of the older one must not swallow the newer.
    void newerRecordWrittenInFlightIsSentToo()
    {
        addRecord("c1", false, 10);
        m_server->setMode(ScriptedHttpServer::Hold);
        upload()->UploadNextRecord();
        QVERIFY(waitForRequests(1));
        // While c1's send with time 10 is held, the row is rewritten with playtime 25 and its flag
        // reset to false.
        UpdateVideo("c1", { { "playtime", 25 }, { "uploaded", false } }, false);
        upload()->UploadNextRecord(); // the player's trigger, while one is in flight
        m_server->releaseHeld();
        QVERIFY(waitForRequests(2));
        QCOMPARE(m_server->requests.at(1).parameters.value("time"), QString("25"));
        // The first acceptance does not mark c1 uploaded, because the row changed after that
        // request was built; the second request carries time 25.
        QCOMPARE(uploaded("c1"), QString("false"));
        m_server->releaseHeld();
        QTRY_COMPARE(uploaded("c1"), QString("true"));
    }

    // A lesson deleted (by the student or to make room) before its record
    // reached the school: the record still goes, before a newer one of the
    // same lesson fetched and watched again, and a sent record's lesson
    // leaves nothing behind.
    void recordOfDeletedLessonIsStillSent()
    {
        // d1 is pending with time 42 and d2 is already uploaded. Deleting both rows keeps a
        // pending record for d1 only.
        addRecord("d1", false, 42);
        addRecord("d2", true, 9);
        {
            VideoRowBatch batch;
            QVERIFY(batch.DeleteRow("d1"));
            QVERIFY(batch.DeleteRow("d2"));
            QVERIFY(batch.Commit());
        }
        QCOMPARE(uploaded("d1"), QString("missing"));
        QCOMPARE(PendingWatchRecords::Count(), 1);
        // A new d1 row with time 50 exists alongside the kept record with time 42.
        addRecord("d1", false, 50); // fetched again and watched further

        m_server->setMode(ScriptedHttpServer::Answer);
        m_server->setReply("{\"Code\":\"200\",\"Message\":\"ok\"}");
        upload()->UploadNextRecord();
        QVERIFY(waitForRequests(2));
        QTRY_COMPARE(uploaded("d1"), QString("true"));
        // The kept record goes first (42), then the live row (50). After that no kept records
        // remain and no third request follows.
        QCOMPARE(m_server->requests.at(0).parameters.value("vid"), QString("d1"));
        QCOMPARE(m_server->requests.at(0).parameters.value("time"), QString("42"));
        QCOMPARE(m_server->requests.at(1).parameters.value("time"), QString("50"));
        QCOMPARE(PendingWatchRecords::Count(), 0);
        QTest::qWait(100);
        QCOMPARE(m_server->requests.size(), 2);
    }

    // A kept record the school refuses stays kept for the next try.
    void keptRecordStaysWhenRefused()
    {
        addRecord("e1", false, 12);
        {
            VideoRowBatch batch;
            QVERIFY(batch.DeleteRow("e1"));
            QVERIFY(batch.Commit());
        }
        m_server->setMode(ScriptedHttpServer::Answer);
        m_server->setReply("{\"Code\":\"300\",\"Message\":\"no\"}");
        upload()->UploadNextRecord();
        QVERIFY(waitForRequests(1));
        QTRY_COMPARE(upload()->requestsInFlight(), 0);
        // The refused kept record is still counted, ready for the next trigger.
        QCOMPARE(PendingWatchRecords::Count(), 1);
    }
};

// Runs with a core application only; these tests use no widgets.
QTEST_GUILESS_MAIN(TestAsynUpload)
#include "tst_asynupload.moc"
