#include "app/PackageUpdateNotice.h"
#include "shell/MainWidgetPointer.h"
#include "app/UpdatePrompt.h"
#include "app/UpdaterLibrary.h"
#include "tests/support/LoopbackHttpServer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// Stands in for the main window: keeps what the updater's callback queued.
class NoticeWindow : public QWidget
{
    Q_OBJECT
public:
    QStringList notices;
    QList<bool> onGuiThread;
public slots:
    void NotifyNewVersion(QString info)
    {
        notices << info;
        onGuiThread << (QThread::currentThread() == qApp->thread());
    }
};

// The test runs from a program folder of its own with the library linked in
// beside it, so "../cfg" of that folder is this test's configuration folder.
class TestUpdaterLibrary : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void promptAnswers_data();
    void promptAnswers();
    void answerKeepsTheProgramRunning();
    void notAvailableBeforeLoading();
    void watcherAsksAndReportsUpToDate();
    void noticesWhileTheWindowIsRemade();
    void packageNoticeText_data();
    void packageNoticeText();
    void packageNoticeShowsWithoutAsking();

private:
    void WriteConfig(const QString &name, const QByteArray &text);
    // Answers the next real question box with the button and records it.
    void AnswerNextBox(QMessageBox::StandardButton button);

    LoopbackHttpServer m_server;
    QString m_config;
    NoticeWindow m_window;
    QStringList m_boxTexts;
};

void TestUpdaterLibrary::initTestCase()
{
    QVERIFY(m_server.Start());
    qputenv("VANTRO_UPDATE_SERVER", QByteArray::fromStdString(m_server.Base()));
    m_config = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../cfg"));
    QDir(m_config).removeRecursively();
    QVERIFY(QDir().mkpath(m_config));
    SetMainWidget(&m_window);
}

void TestUpdaterLibrary::cleanupTestCase()
{
    SetMainWidget(nullptr);
}

void TestUpdaterLibrary::WriteConfig(const QString &name, const QByteArray &text)
{
    QFile file(m_config + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

void TestUpdaterLibrary::AnswerNextBox(QMessageBox::StandardButton button)
{
    auto *timer = new QTimer(this);
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [this, timer, button] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        timer->deleteLater();
        timer->stop();
        m_boxTexts << box->windowTitle() << box->text();
        QCOMPARE(box->icon(), QMessageBox::Question);
        QCOMPARE(box->standardButtons(), QMessageBox::Ok | QMessageBox::Cancel);
        QVERIFY(box->parentWidget() == nullptr);
        box->button(button)->click();
    });
    timer->start();
}

void TestUpdaterLibrary::promptAnswers_data()
{
    QTest::addColumn<bool>("inAdvance");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("expected");
    QTest::newRow("OK clicked") << false << int(QMessageBox::Ok) << true;
    QTest::newRow("Cancel clicked") << false << int(QMessageBox::Cancel) << false;
    QTest::newRow("OK in advance") << true << int(QMessageBox::Ok) << true;
    QTest::newRow("Cancel in advance") << true << int(QMessageBox::Cancel) << false;
}

void TestUpdaterLibrary::promptAnswers()
{
    QFETCH(bool, inAdvance);
    QFETCH(int, button);
    QFETCH(bool, expected);
    m_boxTexts.clear();
    if (inAdvance)
        UpdatePrompt::SetNextAnswer(static_cast<QMessageBox::StandardButton>(button));
    else
        AnswerNextBox(static_cast<QMessageBox::StandardButton>(button));
    QCOMPARE(UpdatePrompt::Ask(), expected);
    if (inAdvance) {
        QVERIFY(m_boxTexts.isEmpty());
    } else {
        QCOMPARE(m_boxTexts, QStringList({QStringLiteral("通知"),
                                          QStringLiteral("检查到新版本客户端，点击确定立即升级，点击取消稍后再询问。")}));
    }
}

// With the main window hidden in the tray the question is the only window:
// answering it must not count as closing the program's last window.
void TestUpdaterLibrary::answerKeepsTheProgramRunning()
{
    QSignalSpy lastWindowClosed(qApp, &QGuiApplication::lastWindowClosed);
    QTimer::singleShot(0, this, [this] {
        AnswerNextBox(QMessageBox::Cancel);
        UpdatePrompt::Ask();
        QTimer::singleShot(100, qApp, [] { qApp->exit(5); });
    });
    QCOMPARE(qApp->exec(), 5);
    QCOMPARE(lastWindowClosed.count(), 0);
}

void TestUpdaterLibrary::notAvailableBeforeLoading()
{
    QVERIFY(!UpdaterLibrary::IsLoaded());
    QCOMPARE(UpdaterLibrary::UpdateNow(), -1);
    UpdaterLibrary::StartWatcher(); // silent
    QVERIFY(UpdaterLibrary::Load());
    QVERIFY(UpdaterLibrary::Load());
    QVERIFY(UpdaterLibrary::IsLoaded());
    // Loaded, watcher not started yet.
    QCOMPARE(UpdaterLibrary::UpdateNow(), 0);
}

void TestUpdaterLibrary::watcherAsksAndReportsUpToDate()
{
    const std::string list = m_server.Base() + "update/Updater;build-2;Updater";
    m_server.SetFile("/update/ver.ini", "[update]\nVERSION=9\nupdateFile=" + list + "\n");
    m_server.SetFile("/update/Updater", "updater program");
    WriteConfig(QStringLiteral("ver.ini"), "[update]\nVERSION=8\n");

    // A newer version: the notice comes first, then the real question.
    m_boxTexts.clear();
    AnswerNextBox(QMessageBox::Cancel);
    UpdaterLibrary::StartWatcher();
    QTRY_COMPARE_WITH_TIMEOUT(m_boxTexts.size(), 2, 15000);
    QCOMPARE(m_boxTexts[0], QStringLiteral("通知"));
    QTRY_COMPARE(m_window.notices, QStringList({QString()}));
    QVERIFY(QFile::exists(m_config + QStringLiteral("/Updater")));

    // Nothing newer: the up-to-date notice, and no question.
    m_server.SetFile("/update/ver.ini", "[update]\nVERSION=8\nupdateFile=" + list + "\n");
    QCOMPARE(UpdaterLibrary::UpdateNow(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_window.notices.size(), 2, 15000);
    QCOMPARE(m_window.notices[1], QStringLiteral("您当前使用的是最新版本。"));

    // Newer again, answered in advance with Cancel: no box shows.
    m_boxTexts.clear();
    UpdatePrompt::SetNextAnswer(QMessageBox::Cancel);
    m_server.SetFile("/update/ver.ini", "[update]\nVERSION=10\nupdateFile=" + list + "\n");
    QCOMPARE(UpdaterLibrary::UpdateNow(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m_window.notices.size(), 3, 15000);
    QCOMPARE(m_window.notices[2], QString());
    QTest::qWait(200);
    QVERIFY(m_boxTexts.isEmpty());
    QCOMPARE(m_window.onGuiThread, QList<bool>({true, true, true}));
}

// The watcher sends its notices from its own thread while the GUI thread logs
// out and in again: the main window is destroyed and made anew many times.
// Every notice reaches a live window on the GUI thread or is dropped; none
// touches a destroyed one (run under AddressSanitizer to see it).
void TestUpdaterLibrary::noticesWhileTheWindowIsRemade()
{
    const UpkeeperNotifyFunction notify = UpdaterLibrary::NotificationFunction();
    QVERIFY(notify);
    // Every notice writes a debug line; thousands of them say nothing here.
    const QtMessageHandler previousHandler
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    std::atomic<bool> running { true };
    std::atomic<int> sent { 0 };
    std::vector<std::thread> watchers;
    for (int i = 0; i < 3; ++i) {
        watchers.emplace_back([&] {
            while (running) {
                notify(2);
                ++sent;
                QThread::usleep(200);
            }
        });
    }
    // Notices are on their way before the first window goes.
    QTRY_VERIFY_WITH_TIMEOUT(sent > 0, 20000);
    int delivered = 0;
    bool allOnGuiThread = true;
    for (int round = 0; round < 300; ++round) {
        auto *window = new NoticeWindow;
        SetMainWidget(window);
        QCoreApplication::processEvents();
        if (round % 3 == 0)
            QTest::qWait(1);
        // Notices posted for this window may still be queued: they must find
        // the next window, or none, never this one after it is gone.
        SetMainWidget(nullptr);
        delivered += window->notices.size();
        for (bool onGui : window->onGuiThread)
            allOnGuiThread = allOnGuiThread && onGui;
        delete window;
    }
    running = false;
    for (auto &thread : watchers)
        thread.join();
    QCoreApplication::processEvents();
    qInstallMessageHandler(previousHandler);
    SetMainWidget(&m_window);
    QVERIFY(sent > 0);
    QVERIFY(delivered > 0);
    QVERIFY(allOnGuiThread);
}

void TestUpdaterLibrary::packageNoticeText_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("opening");
    QTest::newRow("version known") << 12 << QStringLiteral("检查到新版本客户端（版本 12）。");
    QTest::newRow("version not known") << 0 << QStringLiteral("检查到新版本客户端。");
}

void TestUpdaterLibrary::packageNoticeText()
{
    QFETCH(int, version);
    QFETCH(QString, opening);
    const QString text = PackageUpdateNotice::Text(version);
    QVERIFY2(text.startsWith(opening + QLatin1Char('\n')), qPrintable(text));
    // How to install it, with the package's name.
    QVERIFY2(text.contains(QStringLiteral("软件包“vantro”")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("sudo apt install vantro")), qPrintable(text));
}

// Code 3 (a copy the package manager installed): a manual check's wait
// dialog closes as for an offer, then the notice shows over the main window.
// Nobody is asked and the program goes on; a second notice reuses the first.
void TestUpdaterLibrary::packageNoticeShowsWithoutAsking()
{
    const UpkeeperNotifyFunction notify = UpdaterLibrary::NotificationFunction();
    m_window.notices.clear();
    m_window.onGuiThread.clear();
    bool answer = true;
    std::thread watcher([&] { answer = notify(3); });
    watcher.join();
    QVERIFY(!answer);
    QTRY_COMPARE(m_window.notices, QStringList({QString()}));
    QCOMPARE(m_window.onGuiThread, QList<bool>({true}));
    QPointer<QMessageBox> box;
    QTRY_VERIFY((box = m_window.findChild<QMessageBox *>(QStringLiteral("packageUpdateNotice"))));
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(box->windowTitle(), QStringLiteral("通知"));
    // This library's watcher announced nothing: the version is not named.
    QCOMPARE(box->text(), PackageUpdateNotice::Text(0));
    QVERIFY(!QApplication::activeModalWidget());

    std::thread again([&] { notify(3); });
    again.join();
    QTRY_COMPARE(m_window.notices.size(), 2);
    QCOMPARE(m_window.findChildren<QMessageBox *>(QStringLiteral("packageUpdateNotice")).size(), 1);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(box.isNull());

    // Before the main window exists (the login dialog runs its modal loop),
    // the notice stands above it on its own and can be answered.
    SetMainWidget(nullptr);
    std::thread early([&] { notify(3); });
    early.join();
    QTRY_VERIFY(box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()));
    QCOMPARE(box->objectName(), QStringLiteral("packageUpdateNotice"));
    QVERIFY(!box->parentWidget());
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    box->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(box.isNull());
    SetMainWidget(&m_window);
    QCOMPARE(m_window.notices.size(), 2);
}

QTEST_MAIN(TestUpdaterLibrary)
#include "tst_updaterlibrary.moc"
