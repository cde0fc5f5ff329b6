#include "app/SingleInstance.h"
#include "tests/support/TestEnvironment.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSharedMemory>
#include <QUdpSocket>
#include <QtTest>

// This process plays the running client: it holds the segment and listens on
// the hand-over port while the real program is started a second time.
class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_segment.reset(new QSharedMemory(QStringLiteral("vantro_player")));
        QVERIFY2(m_segment->create(1), qPrintable(m_segment->errorString()));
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

    void claimSucceedsOnceReleased()
    {
        SingleInstance instance;
        QVERIFY(!instance.Claim());
        m_segment.reset();
        QVERIFY(instance.Claim());
        SingleInstance other;
        QVERIFY(!other.Claim());
        instance.Release();
        QVERIFY(other.Claim());
    }

private:
    TestEnvironment m_env;
    QScopedPointer<QSharedMemory> m_segment;
    QUdpSocket m_socket;
    QString m_existing;
};

QTEST_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
