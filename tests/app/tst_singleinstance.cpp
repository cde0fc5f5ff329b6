#include "app/SingleInstance.h"
#include "tests/support/TestEnvironment.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <QtTest>

#include <unistd.h>

// This process plays the running client: it holds the segment and listens on
// the hand-over port while the real program is started a second time.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A client killed while it held the segment leaves it behind; the
        // next client must still become the running instance.
        QProcess killed;
        killed.start(QCoreApplication::applicationDirPath() + QStringLiteral("/crash_helper"),
                     {QStringLiteral("abandon-segment")});
        QVERIFY(killed.waitForFinished(20000));
        QCOMPARE(killed.exitStatus(), QProcess::CrashExit);
        m_holder.reset(new SingleInstance);
        QVERIFY(m_holder->Claim());
        QVERIFY(m_socket.bind(QHostAddress::LocalHost, SingleInstance::kHandOverPort));
        QFile file(m_env.path(QStringLiteral("第一课 lesson.mp4")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        m_existing = file.fileName();
    }

    void secondStartHandsOver_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("datagram");
        QTest::newRow("no argument") << QStringList() << QByteArray(1, '\0');
        QTest::newRow("existing file") << QStringList{m_existing} << m_existing.toUtf8();
        QTest::newRow("missing file") << QStringList{m_env.path(QStringLiteral("gone.mp4"))} << QByteArray(1, '\0');
        QTest::newRow("two arguments") << QStringList{m_existing, m_existing} << QByteArray(1, '\0');
    }

    void secondStartHandsOver()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, datagram);
        QProcess second;
        second.start(QStringLiteral(VANTRO_BINARY_DIR "/bin/vantro"), arguments);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(m_socket.hasPendingDatagrams(), 5000);
        QCOMPARE(m_socket.receiveDatagram().data(), datagram);
        QVERIFY(!m_socket.hasPendingDatagrams()); // exactly one datagram
    }

    // Anything on the machine can send to the port: what is read as a path.
    void handOverPathOfDatagram_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("path");
        QTest::newRow("sent path") << m_existing.toUtf8() << m_existing;
        QTest::newRow("zero byte") << QByteArray(1, '\0') << QString();
        QTest::newRow("nothing") << QByteArray() << QString();
        QTest::newRow("zero byte inside") << QByteArray("/tmp/a.mp4\0/etc/passwd", 21) << QString();
        QTest::newRow("not UTF-8") << QByteArray("/tmp/\xff\xfe.mp4") << QString();
        QTest::newRow("cut inside a character") << QByteArray("/tmp/\xe8\xaf") << QString();
    }

    void handOverPathOfDatagram()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, path);
        QCOMPARE(SingleInstance::HandOverPath(datagram), path);
    }

    void handOverRoundTrips()
    {
        QCOMPARE(SingleInstance::HandOverPath(SingleInstance::HandOverDatagram(m_existing)), m_existing);
        QCOMPARE(SingleInstance::HandOverPath(SingleInstance::HandOverDatagram(m_env.path(QStringLiteral("gone.mp4")))),
                 QString());
    }

    // A client that could not have 54330 (another account's client holds it)
    // writes its own port into the segment; this account's second start uses it.
    void secondStartFollowsThePublishedPort()
    {
        QUdpSocket own;
        QVERIFY(own.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
        SingleInstance::PublishHandOverPort(own.localPort());
        QProcess second;
        second.start(QStringLiteral(VANTRO_BINARY_DIR "/bin/vantro"), {m_existing});
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(own.hasPendingDatagrams(), 5000);
        QCOMPARE(own.receiveDatagram().data(), m_existing.toUtf8());
        QVERIFY(!m_socket.hasPendingDatagrams());
        SingleInstance::PublishHandOverPort(SingleInstance::kHandOverPort);
    }

    void segmentKeyIsPerUser()
    {
        QCOMPARE(SingleInstance::SegmentKey(), QStringLiteral("vantro_player_%1").arg(::getuid()));
    }

    void portOwnerIsFound()
    {
        QCOMPARE(SingleInstance::LoopbackUdpPortOwner(SingleInstance::kHandOverPort), int(::getuid()));
        QUdpSocket unbound;
        QVERIFY(unbound.bind(QHostAddress(QHostAddress::LocalHost), quint16(0)));
        const quint16 freePort = unbound.localPort();
        unbound.close();
        QCOMPARE(SingleInstance::LoopbackUdpPortOwner(freePort), -1);
    }

    void claimSucceedsOnceReleased()
    {
        SingleInstance instance;
        QVERIFY(!instance.Claim());
        m_holder->Release();
        QVERIFY(instance.Claim());
        SingleInstance other;
        QVERIFY(!other.Claim());
        instance.Release();
        QVERIFY(other.Claim());
    }

private:
    TestEnvironment m_env;
    QScopedPointer<SingleInstance> m_holder;
    QUdpSocket m_socket;
    QString m_existing;
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
