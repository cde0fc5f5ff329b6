#include "core/AppValues.h"
#include "shell/MainWidgetPointer.h"
#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "download/LessonStreams.h"
#include "player/PlayerListWidget.h"
#include "player/PlayerPage.h"
#include "player/movie/MovieSharedContext.h"
#include "player/ResourceStreamWorker.h"
#include "player/VideoAddress.h"
#include "player/movie/MovieHost.h"
#include "store/ClassRecords.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/VideoRecords.h"
#include "store/WatchCoverageTable.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DebugLineCollector.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>

namespace {
// Three finished lessons of one class of the demo school, in id order: 23,
// 30 and (made longer below) 240 seconds long.
const QStringList kLessons = {"10001", "10002", "10003"};
const QString kLongLesson = QStringLiteral("10003");

QVariantMap rowOf(const QString &videoId)
{
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"), VideoColumns(), rows, {{QStringLiteral(":id"), videoId}});
    return rows.size() == 1 ? rows.first().toMap() : QVariantMap();
}

int playtimeOf(const QString &videoId)
{
    return rowOf(videoId).value(QStringLiteral("playtime")).toInt();
}

// The title and text of the next message box, closed as soon as it shows.
struct BoxWatch {
    QString title;
    QString text;
};
void answerNextBox(BoxWatch *seen)
{
    QTimer::singleShot(50, [seen]() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            answerNextBox(seen);
            return;
        }
        seen->title = box->windowTitle();
        seen->text = box->text();
        box->accept();
    });
}

int saveTimersOf(QObject *object)
{
    int count = 0;
    for (const auto &timer : QAbstractEventDispatcher::instance()->registeredTimers(object)) {
        if (timer.interval == PlayerPage::kSaveIntervalMs)
            ++count;
    }
    return count;
}

QString click(const QString &argument, const QString &name = QStringLiteral("onClickJsFunc"))
{
    return QStringLiteral("<invoke name=\"%1\" returntype=\"xml\"><arguments><string>%2</string></arguments></invoke>")
        .arg(name, argument);
}
} // namespace

class TestPlayerPage : public QObject
{
    Q_OBJECT
private:
    TestEnvironment m_env;
    DemoServer m_server;
    QScopedPointer<QWidget> m_main;
    PlayerPage *m_page = nullptr;

    QString videoFolder() const { return m_env.path("videos"); }

    QJsonObject callServer(const QString &action) { return ClientCall(m_server.baseUrl(), action); }

    // Plays the lesson from the stored position and waits until the movie runs.
    void playLesson(const QString &videoId, int playtime, int videotime)
    {
        leaveLesson();
        UpdateVideo(videoId, {{"playtime", playtime}, {"videotime", videotime}}, false);
        m_page->PlayVideo(videoId);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->IsPlayerReady(), 60000);
    }

    // The page stores where the lesson playing was when another play starts:
    // a row changed under a playing lesson would be written over.
    void leaveLesson()
    {
        m_page->Stop();
    }

    void waitUntilPlaying()
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetState(), QStringLiteral("PLAYING"), 90000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        qputenv("VANTRO_SERVER", m_server.baseUrl().toUtf8());
        TestEnvironment::UseUser(m_server.student().code);
        SetAppValue(QStringLiteral("password"), m_server.student().password);
        SetAppValue(QStringLiteral("userPhone"), m_server.student().mobile);
        SetAppValue(QStringLiteral("onlineMode"), true);
        InitDefaultSettings();
        SetAppValue(QStringLiteral("settings_cachepath"), videoFolder());
        SetUserValue(QStringLiteral("settings_cachepath"), videoFolder());
        const QJsonObject classes = callServer(QStringLiteral("GetClassList"));
        QVERIFY(classes.value(QStringLiteral("Data")).isArray());
        SaveClassList(classes.value(QStringLiteral("Data")));

        for (const QString &videoId : kLessons)
            DownloadQueue::Instance()->AddDownload(videoId, videoId);
        for (const QString &videoId : kLessons)
            QTRY_COMPARE_WITH_TIMEOUT(rowOf(videoId).value("status").toInt(), 6, 60000);
        // Resuming far into a lesson needs a lesson longer than the demo's.
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                      "testsrc=size=160x90:rate=5:duration=240", "-c:v", "mpeg4", "-q:v", "10", "-movflags", "+faststart",
                      DownloadQueue::Instance()->GetVideoPath(kLongLesson)});
        QVERIFY(ffmpeg.waitForFinished(120000));
        QCOMPARE(ffmpeg.exitCode(), 0);

        // The main window stand-in: the page fills it, as in the program.
        m_main.reset(new QWidget);
        m_main->resize(960, 600);
        auto *layout = new QVBoxLayout(m_main.data());
        layout->setContentsMargins(0, 40, 0, 0);
        m_page = new PlayerPage(m_main.data());
        layout->addWidget(m_page);
        SetMainWidget(m_main.data());
        m_main->installEventFilter(m_page);
        m_main->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_main.data()));
        QCOMPARE(FindPage("player"), m_page);
    }

    void cleanupTestCase()
    {
        SetMainWidget(nullptr);
        m_main.reset();
    }

    void init()
    {
        m_server.clearRequestLog();
    }

    void cleanup()
    {
        if (m_page && m_page->Host()->IsFullScreen()) {
            m_page->Host()->LeaveFullScreen();
            QTRY_VERIFY(!m_page->IsFullScreen());
        }
    }

    void startPosition_data()
    {
        QTest::addColumn<int>("playtime");
        QTest::addColumn<int>("videotime");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("stored");
        QTest::newRow("never watched") << 0 << 120 << 1 << 1;
        QTest::newRow("within the last 30 seconds") << 100 << 120 << 1 << 100;
        QTest::newRow("resumed") << 80 << 120 << 80 << 80;
    }

    void startPosition()
    {
        QFETCH(int, playtime);
        QFETCH(int, videotime);
        QFETCH(int, start);
        QFETCH(int, stored);
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        leaveLesson();
        UpdateVideo(kLongLesson, {{"playtime", playtime}, {"videotime", videotime}, {"uploaded", true}}, false);
        m_page->PlayVideo(kLongLesson);
        QCOMPARE(m_page->CurrentVideoId(), kLongLesson);
        QCOMPARE(m_page->StartPosition(), start);
        QCOMPARE(m_page->Duration(), videotime);
        const QVariantMap row = rowOf(kLongLesson);
        QCOMPARE(row.value("playtime").toInt(), stored);
        QCOMPARE(row.value("uploaded").toString(), QStringLiteral("false"));
        QVERIFY(QDateTime::fromString(row.value("watchtime").toString(), Qt::ISODate) >= before);

        // The movie's variables, in their order, the file as its bytes in hex.
        const QString path = DownloadQueue::Instance()->GetVideoPath(kLongLesson);
        QCOMPARE(m_page->FlashVars(),
                 QStringLiteral("skin=http://skin.swf&allowFullScreen=true&autostart=true&flashplayer=FLVPlayer.swf"
                                "&seektype=full&%1=%2&nickname=%3&seekheader=false&file=%4")
                     .arg(MovieHost::StartPositionVar)
                     .arg(start)
                     .arg(m_server.student().mobile, VideoAddress::ForPath(path)));
        // The play list follows the current video.
        QTRY_COMPARE(m_page->PlayList()->CurrentVideoId(), kLongLesson);
        // The movie starts where the page said.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->IsPlayerReady(), 60000);
        waitUntilPlaying();
        QVERIFY2(qAbs(m_page->GetPosition() - start) <= 3, qPrintable(QString::number(m_page->GetPosition())));
    }

    void controls()
    {
        playLesson(kLongLesson, 0, 300);
        waitUntilPlaying();
        m_page->Seek(0);
        QCOMPARE(playtimeOf(kLongLesson), 1);
        m_page->Seek(9);
        QCOMPARE(playtimeOf(kLongLesson), 9);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= 9, 60000);
        m_page->PlayBackward(30);
        QCOMPARE(playtimeOf(kLongLesson), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() <= 3, 60000);
        m_page->PlayForward(10);
        QVERIFY(playtimeOf(kLongLesson) >= 10);

        m_page->SaveWatchTime(0);
        QVERIFY(playtimeOf(kLongLesson) >= 10);

        // Play toggles; Pause only pauses a playing movie.
        waitUntilPlaying();
        m_page->Pause();
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetState(), QStringLiteral("PAUSED"), 60000);
        m_page->Pause();
        QCOMPARE(m_page->GetState(), QStringLiteral("PAUSED"));
        m_page->Play();
        waitUntilPlaying();

        m_page->SetNickName(QStringLiteral("a<b&c</string>"));
        QCOMPARE(m_page->Host()->NickName(), QStringLiteral("a<b&c</string>"));
    }

    // The school chooses the student's name; whatever it holds, it reaches
    // the picture whole and makes up no other variable.
    void nickNameFromTheSchoolStaysOneVariable()
    {
        const QString name = QStringLiteral("王 a&autostart=false&file=x%41=%");
        SetAppValue(QStringLiteral("userPhone"), name);
        playLesson(kLongLesson, 0, 300);
        SetAppValue(QStringLiteral("userPhone"), m_server.student().mobile);
        QCOMPARE(m_page->Host()->NickName(), name);
        waitUntilPlaying();
        const QStringList names = [this] {
            QStringList found;
            for (const QString &pair : m_page->FlashVars().split(QLatin1Char('&')))
                found << pair.section(QLatin1Char('='), 0, 0);
            return found;
        }();
        QCOMPARE(names.count(QStringLiteral("autostart")), 1);
        QCOMPARE(names.count(QStringLiteral("file")), 1);
        QCOMPARE(names.size(), 9);
    }

    void pauseBeforeTheMovieIsReady()
    {
        playLesson("10001", 0, 120);
        waitUntilPlaying();
        m_page->PlayVideo("10003");
        QVERIFY(!m_page->IsPlayerReady());
        QCOMPARE(m_page->GetState(), QString());
        m_page->Pause();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->IsPlayerReady(), 60000);
    }

    void oneSaveTimer()
    {
        const QString path = DownloadQueue::Instance()->GetVideoPath("10003");
        m_page->PlayFile(path);
        m_page->PlayFile(path);
        QCOMPARE(saveTimersOf(m_page), 1);
        QVERIFY(m_page->SaveTimerId() != -1);
    }

    // A file from outside is no lesson: it starts at 1 and stores nothing,
    // not even into the lesson played before it.
    void fileWithoutLesson()
    {
        playLesson(kLongLesson, 40, 120);
        UpdateVideo("10002", {{"playtime", 7}}, false);
        m_page->PlayFile(DownloadQueue::Instance()->GetVideoPath("10002"));
        QCOMPARE(m_page->CurrentVideoId(), QString());
        QCOMPARE(m_page->StartPosition(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->IsPlayerReady(), 60000);
        waitUntilPlaying();
        m_page->SaveWatchTime(50);
        m_page->Seek(12);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= 12, 60000);
        QTest::qWait(5500);
        QCOMPARE(playtimeOf(kLongLesson), 40);
        QCOMPARE(playtimeOf("10002"), 7);
    }

    void missingFileWarns()
    {
        playLesson(kLongLesson, 0, 300);
        const QString copy = m_env.path("gone/10001.mp4");
        const QString path = DownloadQueue::Instance()->GetVideoPath("10001");
        QDir().mkpath(m_env.path("gone"));
        QVERIFY(QFile::copy(path, copy));
        QVERIFY(QFile::remove(path));
        BoxWatch seen;
        answerNextBox(&seen);
        m_page->PlayVideo("10001");
        QCOMPARE(seen.title, QStringLiteral("错误"));
        QCOMPARE(seen.text, QStringLiteral("视频文件不存在，请重新下载"));
        QCOMPARE(m_page->CurrentVideoId(), kLongLesson);
        QVERIFY(QFile::rename(copy, path));
        // A lesson never downloaded is queued and played as it downloads;
        // one the school does not know ends with the download's error.
        m_page->PlayVideo("99999");
        QTRY_COMPARE_WITH_TIMEOUT(m_page->Host()->Message(), LessonStreams::RecordFailedText(), 30000);
        DownloadQueue::Instance()->DeleteTask("99999");
    }

    // Every five seconds the position goes to the row, marked for upload;
    // the next upload takes it to the school.
    void positionReachesTheSchool()
    {
        playLesson("10001", 0, 120);
        waitUntilPlaying();
        UpdateVideo("10001", {{"uploaded", true}}, false);
        QTRY_VERIFY_WITH_TIMEOUT(playtimeOf("10001") >= 5, 30000);
        QCOMPARE(rowOf("10001").value("uploaded").toString(), QStringLiteral("false"));
        m_server.clearRequestLog();
        m_page->DispatchMovieCall(click("js_stop"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requestLog("UpdateVideoRecord").isEmpty(), 60000);
        const QJsonObject params = m_server.requestLog("UpdateVideoRecord").last().value("params").toObject();
        QCOMPARE(params.value("vid").toString(), QStringLiteral("10001"));
        QVERIFY(params.value("time").toString().toInt() >= 5);
        QTRY_COMPARE_WITH_TIMEOUT(rowOf("10001").value("uploaded").toString(), QStringLiteral("true"), 60000);
    }

    void nextAndPrevious_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("expected");
        QTest::newRow("next") << "10001" << click("js_next") << "10002";
        QTest::newRow("upper case") << "10001" << click("JS_NEXT") << "10002";
        QTest::newRow("lower-case name") << "10002" << click("js_next", "onclickjsfunc") << "10003";
        QTest::newRow("previous") << "10003" << click("js_prev") << "10002";
        QTest::newRow("finished") << "10002" << click("js_finished") << "10003";
        QTest::newRow("last of the class") << "10003" << click("js_next") << "10003";
        QTest::newRow("first of the class") << "10001" << click("js_prev") << "10001";
        QTest::newRow("malformed") << "10001" << QStringLiteral("<invoke name=\"onClickJsFunc\"><arguments>") << "10001";
        QTest::newRow("no argument") << "10001" << QStringLiteral("<invoke name=\"onClickJsFunc\"/>") << "10001";
        QTest::newRow("unknown") << "10001" << click("js_somewhere") << "10001";
    }

    void nextAndPrevious()
    {
        QFETCH(QString, from);
        QFETCH(QString, request);
        QFETCH(QString, expected);
        playLesson(from, 0, 120);
        m_page->DispatchMovieCall(request);
        if (expected != from)
            QTRY_COMPARE_WITH_TIMEOUT(m_page->CurrentVideoId(), expected, 10000);
        QTest::qWait(200);
        QCOMPARE(m_page->CurrentVideoId(), expected);
    }

    // An id that arrives with statement text in it is only an id.
    void idsAreNotStatementText()
    {
        playLesson("10001", 0, 120);
        const QString crafted = QStringLiteral("10003' or '1'='1");
        m_page->PlayVideo(crafted);
        // Queued as the id it is, which the school does not know; the
        // lesson it names is untouched.
        QTRY_COMPARE_WITH_TIMEOUT(m_page->Host()->Message(), LessonStreams::RecordFailedText(), 30000);
        QCOMPARE(m_page->CurrentVideoId(), QStringLiteral("10001"));
        QCOMPARE(rowOf("10003").value("status").toInt(), 6);
        DownloadQueue::Instance()->DeleteTask(crafted);
        m_page->DispatchMovieCall(click("js_next"));
        QTRY_COMPARE_WITH_TIMEOUT(m_page->CurrentVideoId(), QStringLiteral("10002"), 10000);
    }

    // The movie's own end of a lesson: the lesson counts whole and the next
    // one starts playing (it must not stay idle after the switch).
    void finishedLessonCountsWhole()
    {
        playLesson("10001", 0, 23);
        m_page->Seek(22);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->CurrentVideoId(), QStringLiteral("10002"), 40000);
        QCOMPARE(playtimeOf("10001"), 23);
        QVERIFY(m_page->SaveTimerId() != -1);
        waitUntilPlaying();
    }

    // Only a play that reached the lesson's length counts as watched to its
    // end; a file that ends sooner counts as far as it was shown.
    void playFinishedCall_data()
    {
        QTest::addColumn<int>("videotime");
        QTest::addColumn<int>("seekTo");
        QTest::addColumn<bool>("whole");
        QTest::newRow("reached the recorded length") << 30 << 29 << true;
        QTest::newRow("ended long before it") << 30 << 0 << false;
        QTest::newRow("no recorded length") << 0 << 0 << true;
    }

    void playFinishedCall()
    {
        QFETCH(int, videotime);
        QFETCH(int, seekTo);
        QFETCH(bool, whole);
        playLesson("10002", 0, videotime);
        waitUntilPlaying();
        if (seekTo > 0) {
            m_page->Seek(seekTo);
            QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= seekTo, 60000);
        }
        const int reached = m_page->GetPosition();
        m_page->DispatchMovieCall(click("js_playfinished"));
        if (whole) {
            QCOMPARE(m_page->SaveTimerId(), -1);
            QCOMPARE(playtimeOf("10002"), videotime > 0 ? videotime : reached);
            QTRY_COMPARE_WITH_TIMEOUT(m_page->CurrentVideoId(), QStringLiteral("10003"), 10000);
            QVERIFY(m_page->SaveTimerId() != -1);
        } else {
            QVERIFY2(qAbs(playtimeOf("10002") - reached) <= 1, qPrintable(QString::number(playtimeOf("10002"))));
            QVERIFY(m_page->SaveTimerId() != -1);
            QTest::qWait(300);
            QCOMPARE(m_page->CurrentVideoId(), QStringLiteral("10002"));
        }
    }

    // A lesson ends and, before the next one starts, the student picks
    // another: the student's choice plays, not the next lesson.
    void studentsPlayWinsOverTheNextLesson()
    {
        playLesson("10002", 0, 0);
        waitUntilPlaying();
        m_page->DispatchMovieCall(click("js_playfinished"));
        m_page->PlayVideo(QStringLiteral("10001"));
        QTest::qWait(500);
        QCOMPARE(m_page->CurrentVideoId(), QStringLiteral("10001"));
        waitUntilPlaying();
        QCOMPARE(m_page->CurrentVideoId(), QStringLiteral("10001"));
    }

    // Every way of leaving a place in the lesson stores it at once, not at
    // the next tick of the five-second timer, and with it the seconds
    // played up to there.
    void positionSavedOnTheWay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("pause") << "pause";
        QTest::newRow("the bar's pause") << "buttonPlayPause";
        QTest::newRow("the bar's stop") << "buttonStop";
        QTest::newRow("the bar's next") << "buttonNext";
        QTest::newRow("the bar's previous") << "buttonPrevious";
        QTest::newRow("leaving the page") << "hide";
        QTest::newRow("another lesson") << "play";
        QTest::newRow("quitting") << "quit";
    }

    void positionSavedOnTheWay()
    {
        QFETCH(QString, how);
        QVERIFY(WatchCoverageTable::Write(kLongLesson, CoverageRanges()));
        playLesson(kLongLesson, 40, 300);
        waitUntilPlaying();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= 42, 60000);
        // A mark no save of the timer would write, then the action at once,
        // with no event handled in between.
        const int before = m_page->GetPosition();
        UpdateVideo(kLongLesson, {{"playtime", 7}}, false);
        if (how == QLatin1String("pause")) {
            m_page->Pause();
        } else if (how == QLatin1String("hide")) {
            m_page->hide();
        } else if (how == QLatin1String("play")) {
            m_page->PlayVideo(QStringLiteral("10001"));
        } else if (how == QLatin1String("quit")) {
            QVERIFY(QMetaObject::invokeMethod(qApp, "aboutToQuit", Qt::DirectConnection));
        } else {
            QTest::mouseClick(child<QAbstractButton>(m_page->Host()->MovieWindow(), how), Qt::LeftButton);
        }
        const int stored = playtimeOf(kLongLesson);
        const CoverageRanges covered = WatchCoverageTable::Read(kLongLesson);
        if (how == QLatin1String("hide"))
            m_page->show();
        QVERIFY2(qAbs(stored - before) <= 1, qPrintable(QStringLiteral("%1 stored, %2 before").arg(stored).arg(before)));
        QVERIFY2(covered.Covers(before - 1) && !covered.Covers(before + 2),
                 qPrintable(QStringLiteral("%1 covered, %2 before").arg(covered.ToText()).arg(before)));
        QVERIFY2(!covered.Covers(38), qPrintable(covered.ToText()));
    }

    // A jump forward near the end stores the lesson's length, not beyond it.
    void storedPositionStaysWithinTheLesson()
    {
        playLesson(kLongLesson, 0, 100);
        waitUntilPlaying();
        m_page->Seek(95);
        QCOMPARE(playtimeOf(kLongLesson), 95);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= 95, 60000);
        m_page->PlayForward(30);
        QCOMPARE(playtimeOf(kLongLesson), 100);
        m_page->Seek(400);
        QCOMPARE(playtimeOf(kLongLesson), 100);
    }

    // Any path that exists plays: non-ASCII names, URL signs, and a path far
    // longer than a fixed text buffer would hold.
    void unusualPathsPlay_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("non-ascii and url signs") << QStringLiteral("解剖学 第1课/a&b?c=d#e%20");
        QString deep;
        for (int i = 0; i < 9; ++i)
            deep += QString(240, QChar('a' + i)) + QLatin1Char('/');
        QTest::newRow("long") << deep;
    }

    void unusualPathsPlay()
    {
        QFETCH(QString, folder);
        const QString path = m_env.path("odd/") + folder + QStringLiteral("课件 1.mp4");
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile::remove(path);
        QVERIFY(QFile::copy(DownloadQueue::Instance()->GetVideoPath("10002"), path));
        m_page->PlayFile(path);
        QVERIFY(m_page->FlashVars().endsWith(VideoAddress::ForPath(path)));
        QTRY_VERIFY_WITH_TIMEOUT(m_page->IsPlayerReady(), 60000);
        waitUntilPlaying();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= 2, 30000);
        QCOMPARE(m_page->Host()->Message(), QString());
    }

    void hotKeysDriveTheMovie()
    {
        playLesson(kLongLesson, 0, 300);
        waitUntilPlaying();
        QTest::keyClick(m_main->windowHandle(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetState(), QStringLiteral("PAUSED"), 60000);
        QTest::keyClick(m_main->windowHandle(), Qt::Key_Space);
        waitUntilPlaying();
        QTest::keyClick(m_page->PlayList()->windowHandle(), Qt::Key_Right, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(playtimeOf(kLongLesson) >= 30, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= 30, 60000);
    }

    void fullScreenKeepsThePlayList()
    {
        playLesson(kLongLesson, 0, 300);
        QVERIFY(m_page->PlayList()->isVisible());
        m_page->Host()->EnterFullScreen();
        QTRY_VERIFY(m_page->IsFullScreen());
        QWidget *full = m_page->Host()->FullScreenWindow();
        QVERIFY(full);
        // Keys act in the full-screen window too.
        waitUntilPlaying();
        QTest::keyClick(full->windowHandle(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetState(), QStringLiteral("PAUSED"), 60000);
        m_page->Host()->LeaveFullScreen();
        QTRY_VERIFY(!m_page->IsFullScreen());
        m_page->Play();
    }

    // The folded play list's handle floats over the movie's right edge; the
    // control bar's last button stays clear of it.
    void foldedPlayListLeavesTheBarsButtonsFree()
    {
        playLesson(kLongLesson, 0, 300);
        PlayerListWidget *list = m_page->PlayList();
        child<QAbstractButton>(list, "buttonHide")->click();
        QVERIFY(list->IsCollapsed());
        auto *fullScreen = child<QAbstractButton>(m_page->Host()->MovieWindow(), "buttonFullScreen");
        const QRect button(fullScreen->mapToGlobal(QPoint(0, 0)), fullScreen->size());
        const QRect handle = list->mask().boundingRect().translated(list->pos());
        QVERIFY2(button.right() < handle.left(), qPrintable(QStringLiteral("button ends at %1, handle starts at %2")
                                                                .arg(button.right())
                                                                .arg(handle.left())));
        child<QAbstractButton>(list, "buttonHide")->click();
        QVERIFY(!list->IsCollapsed());
    }

    void playListFollowsTheWindow()
    {
        PlayerListWidget *list = m_page->PlayList();
        QVERIFY(list->isVisible());
        const QRect area(m_page->mapToGlobal(QPoint(0, 0)), m_page->size());
        QTRY_COMPARE(list->geometry().right(), area.right());
        m_main->move(m_main->pos() + QPoint(30, 20));
        const QRect moved(m_page->mapToGlobal(QPoint(0, 0)), m_page->size());
        QTRY_COMPARE(list->geometry().topLeft(), QPoint(moved.right() + 1 - 265, moved.top()));
        m_main->resize(800, 500);
        QTRY_COMPARE(list->height(), m_page->height());
        m_page->hide();
        QVERIFY(!list->isVisible());
        m_page->show();
        QVERIFY(list->isVisible());
    }

    // Anything that is not a regular file is refused at once with the
    // damaged-file message, over a black screen instead of the last frame of
    // the lesson before, and no transfer is left running.
    void badFilesAreRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("path");
        QVERIFY(QDir().mkpath(m_env.path("bad")));
        const QString fifo = m_env.path("bad/fifo.mp4");
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0 || errno == EEXIST);
        QTest::newRow("FIFO") << fifo;
        const QString socketPath = m_env.path("bad/socket.mp4");
        const int socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(socketPath).constData(), sizeof address.sun_path);
        QVERIFY(::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 || errno == EADDRINUSE);
        ::close(socketFd);
        QTest::newRow("socket") << socketPath;
        QTest::newRow("endless device") << "/dev/zero";
        QTest::newRow("empty device") << "/dev/null";
        QTest::newRow("directory") << m_env.path("bad");
        // Cut at the NUL, the name would be a lesson that plays.
        QTest::newRow("NUL in the name") << DownloadQueue::Instance()->GetVideoPath("10001") + QChar(0)
                + QStringLiteral(".mp4");
    }

    void badFilesAreRefusedAtOnce()
    {
        QFETCH(QString, path);
        playLesson("10002", 0, 300);
        waitUntilPlaying();
        DebugLineCollector lines;
        QElapsedTimer clock;
        clock.start();
        m_page->PlayFile(path);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->Host()->Message(), MovieHost::PlaybackErrorText(), 20000);
        const qint64 shownAfter = clock.elapsed();
        QVERIFY(m_page->Host()->IsPictureCovered());
        QVERIFY2(!lines.Lines().filter(QRegularExpression("MediaResourceHandler: (refused|not a playable file)")).isEmpty(),
                 qPrintable(lines.Lines().join('\n')));
        QTRY_COMPARE_WITH_TIMEOUT(ResourceStreamWorker::RunningCount(), 0, 20000);
        QVERIFY(m_page->GetState() != QLatin1String("PLAYING"));
        qInfo("damaged-file message after %lld ms", shownAfter);
    }

    // A file handed over that cannot be played: the notice takes the place of
    // the lesson, which stops, its transfers with it.
    void noticeReplacesThePicture()
    {
        playLesson(kLongLesson, 0, 300);
        waitUntilPlaying();
        const QString notice = QStringLiteral("文件不存在或无法读取：/no/such/lesson.mp4");
        m_page->ShowNotice(notice);
        QCOMPARE(m_page->Host()->Message(), notice);
        QVERIFY(m_page->Host()->IsPictureCovered());
        QCOMPARE(m_page->CurrentVideoId(), QString());
        QCOMPARE(m_page->SaveTimerId(), -1);
        QTRY_COMPARE_WITH_TIMEOUT(ResourceStreamWorker::RunningCount(), 0, 20000);
        QTest::qWait(500);
        QCOMPARE(m_page->Host()->Message(), notice);
        // The next lesson takes the screen back.
        playLesson("10001", 0, 300);
        waitUntilPlaying();
        QCOMPARE(m_page->Host()->Message(), QString());
        QVERIFY(!m_page->Host()->IsPictureCovered());
    }

    // The student quits while the lesson plays full screen: the page goes
    // with its window, the movie and its full-screen window with it.
    void closingInFullScreen()
    {
        playLesson(kLongLesson, 0, 300);
        m_page->Host()->EnterFullScreen();
        QTRY_VERIFY(m_page->IsFullScreen());
        QPointer<QWidget> list = m_page->PlayList();
        QPointer<QWidget> fullScreen = m_page->Host()->FullScreenWindow();
        QVERIFY(fullScreen);
        SetMainWidget(nullptr);
        m_main.reset();
        m_page = nullptr;
        QVERIFY(!list);
        QVERIFY(!fullScreen);
        QVERIFY(!FindPage("player"));
        QCoreApplication::processEvents();
    }
};

int main(int argc, char *argv[])
{
    // As the program does: the picture keeps its context into full screen.
    QApplication app(argc, argv);
    MovieSharedContext::AllowLater();
    std::setlocale(LC_NUMERIC, "C");
    TestPlayerPage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_playerpage.moc"
