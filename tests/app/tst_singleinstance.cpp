#include "app/ShellServices.h"
#include "app/SingleInstance.h"
#include "core/AppValues.h"
#include "player/PlayerPage.h"
#include "player/movie/MovieHost.h"
#include "shell/MainWidget.h"
#include "shell/MainWidgetPointer.h"
#include "shell/TopPageFactory.h"
#include "store/Settings.h"
#include "store/ValueNames.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <QAbstractButton>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>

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
        // The running client names the file it cannot open.
        QTest::newRow("missing file") << QStringList{m_env.path(QStringLiteral("gone.mp4"))}
                                      << m_env.path(QStringLiteral("gone.mp4")).toUtf8();
        QTest::newRow("two arguments") << QStringList{m_existing, m_existing} << QByteArray(1, '\0');
        // Given through the shell as bytes (a QStringList argument is text):
        // the name goes as it is, and the running client reads it as no file.
        QTest::newRow("name not UTF-8") << QStringList{QStringLiteral("RAW"), QStringLiteral("/tmp/\\0377\\0376.mp4")}
                                        << QByteArray("/tmp/\xff\xfe.mp4");
    }

    void secondStartHandsOver()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, datagram);
        QProcess second;
        const QString program = QStringLiteral(VANTRO_BINARY_DIR "/bin/vantro");
        if (arguments.value(0) == QLatin1String("RAW"))
            second.start(QStringLiteral("/bin/sh"),
                         {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$(printf '%b' \"$1\")\""), program, arguments.at(1)});
        else
            second.start(program, arguments);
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
                 m_env.path(QStringLiteral("gone.mp4")));
        QCOMPARE(SingleInstance::HandOverDatagram(QString()), QByteArray(1, '\0'));
    }

    // What the student is told a datagram asked for when it names no file.
    void handOverShownName_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("shown");
        QTest::newRow("zero byte") << QByteArray(1, '\0') << QString();
        QTest::newRow("nothing") << QByteArray() << QString();
        QTest::newRow("path") << QByteArray("/tmp/课.mp4") << QStringLiteral("/tmp/课.mp4");
        QTest::newRow("zero byte inside") << QByteArray("/tmp/a.mp4\0/etc/passwd", 22)
                                          << QStringLiteral("/tmp/a.mp4\uFFFD/etc/passwd");
        QTest::newRow("not UTF-8") << QByteArray("/tmp/\xff.mp4") << QStringLiteral("/tmp/\uFFFD.mp4");
    }

    void handOverShownName()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, shown);
        QCOMPARE(SingleInstance::HandOverShownName(datagram), shown);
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

    // The running client's side, with the real main window and player page:
    // whatever the datagram asks for, the student reads a word where the
    // picture would be. The last test: the window takes the hand-over port.
    void handOverTellsTheStudent_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("message");
        const QString missing = m_env.path(QStringLiteral("没有 gone.mp4"));
        const QString cannot = QStringLiteral("文件不存在或无法读取：");
        QTest::newRow("missing file") << missing.toUtf8() << cannot + missing;
        QTest::newRow("name not UTF-8") << QByteArray("/tmp/\xff\xfe.mp4") << cannot + QStringLiteral("/tmp/\uFFFD\uFFFD.mp4");
        QTest::newRow("zero byte inside") << QByteArray("/tmp/a.mp4\0/etc/passwd", 22)
                                          << cannot + QStringLiteral("/tmp/a.mp4\uFFFD/etc/passwd");
        const QString fifo = m_env.path(QStringLiteral("fifo.mp4"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 || errno == EEXIST);
        QTest::newRow("FIFO") << fifo.toUtf8() << MovieHost::PlaybackErrorText();
        QTest::newRow("directory") << m_env.path(QString()).toUtf8() << MovieHost::PlaybackErrorText();
    }

    void handOverTellsTheStudent()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, message);
        m_socket.close();
        MainWidget *window = makeWindow();
        PlayerPage *page = window->findChild<PlayerPage *>();
        QVERIFY(page);
        window->hide();
        QVERIFY(SingleInstance::SendHandOverDatagram(datagram));
        QTRY_COMPARE_WITH_TIMEOUT(page->Host()->Message(), message, 20000);
        QVERIFY(page->Host()->IsPictureCovered());
        QVERIFY(window->isVisible());
        QVERIFY(child<QAbstractButton>(window, "buttonSwitchBofang")->isChecked());
    }

    // The first start, with a file on the command line that cannot be read.
    void commandLineFileThatCannotBeRead()
    {
        const QString missing = m_env.path(QStringLiteral("gone.mp4"));
        SetAppValue(ValueNames::kUnreadableVideoPath, missing);
        MainWidget *window = makeWindow();
        SetAppValue(ValueNames::kUnreadableVideoPath, QVariant());
        PlayerPage *page = window->findChild<PlayerPage *>();
        QVERIFY(page);
        QTRY_COMPARE_WITH_TIMEOUT(page->Host()->Message(), QStringLiteral("文件不存在或无法读取：") + missing, 20000);
        QVERIFY(child<QAbstractButton>(window, "buttonSwitchBofang")->isChecked());
    }

    void cleanup()
    {
        SetMainWidget(nullptr);
        m_window.reset();
        TopPageFactory::ClearMakers();
    }

private:
    MainWidget *makeWindow()
    {
        m_window.reset();
        // The program hands the window its hand-over services before making it.
        ProvideShellServices();
        TestEnvironment::UseUser(QStringLiteral("student01"));
        InitDefaultSettings();
        SaveSettings();
        SetAppValue(ValueNames::kOnlineMode, false);
        SetAppValue(ValueNames::kVideoPath, QVariant());
        TopPageFactory::SetMaker(QStringLiteral("player"), [](QWidget *parent) { return new PlayerPage(parent); });
        m_window.reset(new MainWidget);
        SetMainWidget(m_window.data());
        return m_window.data();
    }

    QScopedPointer<MainWidget> m_window;
    TestEnvironment m_env;
    QScopedPointer<SingleInstance> m_holder;
    QUdpSocket m_socket;
    QString m_existing;
};

int main(int argc, char *argv[])
{
    // As the program does, for the movie of the player page.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    TestSingleInstance test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_singleinstance.moc"
