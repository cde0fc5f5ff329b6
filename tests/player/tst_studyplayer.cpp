#include "shell/MainWidgetPointer.h"
#include "core/AppValues.h"
#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "player/PlayerListWidget.h"
#include "player/PlayerPage.h"
#include "player/StudyNoteInput.h"
#include "player/StudyNotesPanel.h"
#include "player/StudySaveDialog.h"
#include "player/StudySession.h"
#include "player/movie/MovieHost.h"
#include "player/movie/MoviePlayer.h"
#include "player/movie/MovieStudyStrip.h"
#include "store/Database.h"
#include "store/LessonLoops.h"
#include "store/LessonNotes.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"
#include "store/WatchCoverageTable.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

#include <algorithm>
#include <cmath>

namespace {
// One class of three lessons made here: a long one, one whose file was cut
// short (its record still says two minutes), and a short one to switch to.
const QString kLong = QStringLiteral("s1");
const QString kCut = QStringLiteral("s2");
const QString kOther = QStringLiteral("s3");

bool makeVideo(const QString &path, int seconds)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("testsrc=size=160x90:rate=5:duration=%1").arg(seconds), "-c:v", "mpeg4", "-q:v", "10",
                  "-movflags", "+faststart", path});
    return ffmpeg.waitForFinished(120000) && ffmpeg.exitCode() == 0;
}

// Positions of the movie as the student would see them, sampled often.
class PositionLog : public QObject
{
public:
    explicit PositionLog(PlayerPage *page)
        : m_page(page)
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, [this] { positions << m_page->GetPosition(); });
        m_timer.start();
    }
    // Drops of more than five seconds: the loop's jumps back to A.
    int JumpsBack() const
    {
        int jumps = 0;
        for (int i = 1; i < positions.size(); ++i)
            jumps += positions.at(i) < positions.at(i - 1) - 5 ? 1 : 0;
        return jumps;
    }
    QList<int> positions;

private:
    PlayerPage *m_page;
    QTimer m_timer;
};
} // namespace

class TestStudyPlayer : public QObject
{
    Q_OBJECT
private:
    TestEnvironment m_env;
    QScopedPointer<QWidget> m_main;
    PlayerPage *m_page = nullptr;

    QString videoFolder() const { return m_env.path("videos"); }

    void playLesson(const QString &videoId, int playtime = 0)
    {
        UpdateVideo(videoId, {{"playtime", playtime}}, false);
        m_page->PlayVideo(videoId);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->IsPlayerReady(), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetState(), QStringLiteral("PLAYING"), 90000);
    }

    // Paused exactly at a second.
    void pauseAt(int second)
    {
        m_page->Pause();
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetState(), QStringLiteral("PAUSED"), 30000);
        m_page->Seek(second);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetPosition(), second, 30000);
    }

    MovieStudyStrip *strip() const { return m_page->Host()->MovieWindow()->findChild<MovieStudyStrip *>(); }

    void clickBar(const char *name)
    {
        auto *button = m_page->Host()->MovieWindow()->findChild<QToolButton *>(QLatin1String(name));
        QVERIFY2(button, name);
        button->click();
    }

private slots:
    void initTestCase()
    {
        TestEnvironment::UseUser(QStringLiteral("student01"));
        SetAppValue(ValueNames::kOnlineMode, false);
        InitDefaultSettings();
        SetAppValue(ValueNames::kCachePath, videoFolder());
        SetUserValue(ValueNames::kCachePath, videoFolder());
        // Twice as fast: the same flow of seconds in half the time.
        SetUserValue(ValueNames::kMovieSpeed, 2.0);
        QVERIFY(QDir().mkpath(videoFolder() + "/内科学"));

        QSqlDatabase db = DefaultConnection();
        QVERIFY(OpenCurrentUserDatabase(db));
        QVERIFY(QSqlQuery(db).exec("INSERT INTO ClassList (id, title, parentid, level, complete) "
                                   "VALUES ('c1', '内科学', '0', 1, 'true')"));
        const struct {
            QString id;
            QString title;
            int seconds; // of the file as made
            int videotime;
        } lessons[] = {{kLong, "第一课 心电图", 400, 400}, {kCut, "第二课", 120, 120}, {kOther, "第三课", 40, 40}};
        int num = 1;
        for (const auto &lesson : lessons) {
            const QString relative = QStringLiteral("内科学/%1.mp4").arg(lesson.id);
            QVERIFY(makeVideo(videoFolder() + "/" + relative, lesson.seconds));
            UpdateVideo(lesson.id,
                        {{"title", lesson.title}, {"classid", "c1"}, {"num", num++}, {"videotime", lesson.videotime},
                         {"videopath", relative}, {"status", int(VideoStatus::Complete)}, {"uploaded", true}},
                        true);
        }
        // The second lesson's download broke off: a third of its bytes.
        QFile cut(DownloadQueue::Instance()->GetVideoPath(kCut));
        QVERIFY(cut.resize(cut.size() / 3));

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
    }

    void cleanupTestCase()
    {
        SetMainWidget(nullptr);
        m_main.reset();
    }

    // Played from the start, a jump ahead, played on: only what showed counts.
    void coverageFollowsThePlayedSeconds()
    {
        playLesson(kLong);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= 8, 60000);
        m_page->Seek(300);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= 306, 60000);
        m_page->Pause();
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetState(), QStringLiteral("PAUSED"), 30000);
        m_page->SaveWatchTime(m_page->GetPosition());

        const CoverageRanges covered = WatchCoverageTable::Read(kLong);
        QCOMPARE(covered.Ranges().size(), 2);
        const auto first = covered.Ranges().at(0);
        const auto second = covered.Ranges().at(1);
        // The first position told after a start or a landing may be a
        // fraction late on a busy machine.
        QVERIFY2(first.first <= 2 && first.second >= 8 && first.second <= 20, qPrintable(covered.ToText()));
        QVERIFY2(second.first >= 300 && second.first <= 301 && second.second >= 306 && second.second <= 312, qPrintable(covered.ToText()));
        QVERIFY(!covered.IsWatched(400));
        // The strip under the progress line shows the same seconds.
        QVERIFY(strip());
        QCOMPARE(strip()->Coverage(), covered);

        // "从未看过的部分继续" goes to the end of the first piece.
        auto *loopButton = m_page->Host()->MovieWindow()->findChild<QToolButton *>("buttonLoop");
        QVERIFY(loopButton && loopButton->isVisible());
        QAction *unwatched = nullptr;
        for (QAction *action : loopButton->menu()->actions())
            if (action->text() == QStringLiteral("从未看过的部分继续"))
                unwatched = action;
        QVERIFY(unwatched);
        unwatched->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(m_page->GetPosition() - first.second) <= 1, 30000);
    }

    // The file ends long before its record's length: the lesson is played to
    // that end and counts only what was there.
    void cutFileCoversOnlyWhatPlayed()
    {
        playLesson(kCut);
        // At its end the movie stops, or the page moves on to the next lesson.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->CurrentVideoId() == kOther || m_page->GetState() == QLatin1String("IDLE"),
                                 120000);
        // A move to the next lesson is queued at the end: it must not land
        // in the middle of the next test.
        QCoreApplication::sendPostedEvents();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->IsPlayerReady(), 60000);
        const CoverageRanges covered = WatchCoverageTable::Read(kCut);
        qDebug() << "the cut file covered" << covered.ToText();
        QVERIFY2(!covered.IsEmpty(), "nothing was kept of the played part");
        QVERIFY2(covered.CoveredSeconds() >= 10 && covered.CoveredSeconds() <= 60, qPrintable(covered.ToText()));
        QVERIFY(!covered.IsWatched(120));
        QVERIFY(WatchCoverageTable::Percents().value(kCut) < 90);
    }

    void noteAt75Exported()
    {
        playLesson(kLong);
        pauseAt(75);
        StudyNoteInput::SetNextAnswer(true, QStringLiteral("ST 段抬高 \"注意\"\n看 V1–V4"));
        clickBar("buttonAddNote");
        const QList<LessonNote> notes = LessonNotes::ForVideo(kLong, 400);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes.first().second, 75);
        QCOMPARE(notes.first().text, QStringLiteral("ST 段抬高 \"注意\" 看 V1–V4"));
        QCOMPARE(strip()->Marks(), QList<int>{75});

        // The play list's "笔记" part lists it; a click goes there.
        StudyNotesPanel *panel = m_page->Study()->NotesPanel();
        QVERIFY(panel);
        QCOMPARE(panel->List()->count(), 1);
        QVERIFY(panel->List()->item(0)->text().startsWith(QStringLiteral("01:15")));

        // The hot key's way, while playing: the movie waits for the text and goes on.
        m_page->Play();
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetState(), QStringLiteral("PLAYING"), 30000);
        StudyNoteInput::SetNextAnswer(false, QString());
        m_page->AddNote();
        QCOMPARE(LessonNotes::ForVideo(kLong, 400).size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetState(), QStringLiteral("PLAYING"), 30000);

        const QString path = m_env.path("内科学笔记.md");
        StudySaveDialog::SetNextAnswer(path);
        panel->findChild<QPushButton *>("buttonExportNotes")->click();
        const QString markdown = QString::fromUtf8(ReadTestFile(path));
        QVERIFY2(markdown.contains(QStringLiteral("## 第一课 心电图\n")), qPrintable(markdown));
        QVERIFY2(markdown.contains(QStringLiteral("- 01:15 ST 段抬高 \"注意\" 看 V1–V4\n")), qPrintable(markdown));
        QVERIFY(markdown.startsWith(QStringLiteral("# 内科学\n")));
    }

    // A at 10, B at 20, twice: 10-20 plays twice, then the lesson goes on.
    void loopPlaysTwiceThenContinues()
    {
        playLesson(kLong);
        m_page->Study()->SetLoopCount(2);
        pauseAt(10);
        m_page->SetLoopA();
        QCOMPARE(strip()->LoopA(), 10);
        pauseAt(20);
        m_page->SetLoopB();
        const LessonLoop stored = LessonLoops::Read(kLong, 400);
        QVERIFY(stored.IsValid());
        QCOMPARE(stored.a, 10);
        QCOMPARE(stored.b, 20);
        QCOMPARE(stored.count, 2);
        QCOMPARE(strip()->LoopB(), 20);

        m_page->Seek(7);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetPosition(), 7, 30000);
        PositionLog log(m_page);
        m_page->Play();
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= 26, 90000);
        QVERIFY2(log.JumpsBack() == 1, qPrintable(QString::number(log.JumpsBack())));
    }

    // The next time the lesson plays, its loop is back.
    void loopRestoredNextTime()
    {
        playLesson(kOther);
        QCOMPARE(strip()->LoopA(), -1);
        QVERIFY(!m_page->Study()->Loop().IsValid());

        playLesson(kLong, 15);
        QCOMPARE(strip()->LoopA(), 10);
        QCOMPARE(strip()->LoopB(), 20);
        QCOMPARE(m_page->Study()->Loop().count, 2);
        PositionLog log(m_page);
        QTRY_VERIFY_WITH_TIMEOUT(log.JumpsBack() == 1, 90000);

        // Cleared from the bar's menu: gone for the next time too.
        m_page->DispatchMovieCall(QStringLiteral("<invoke name=\"onClickJsFunc\" returntype=\"xml\"><arguments>"
                                                 "<string>js_loopclear</string></arguments></invoke>"));
        QCOMPARE(strip()->LoopA(), -1);
        QVERIFY(!LessonLoops::Read(kLong, 400).IsValid());
    }

    // B set while the lesson plays, the movie a fraction past that second:
    // the passage starts over at once and repeats for ever, never running
    // on past B.
    void loopSetWhilePlayingRepeats()
    {
        playLesson(kLong);
        m_page->Study()->SetLoopCount(0);
        pauseAt(3);
        m_page->SetLoopA();
        m_page->Play();
        QTRY_COMPARE_WITH_TIMEOUT(m_page->GetState(), QStringLiteral("PLAYING"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_page->GetPosition() >= 12, 60000);
        auto *player = m_page->Host()->findChild<MoviePlayer *>();
        QVERIFY(player);
        const auto fraction = [player] { return player->Position() - std::floor(player->Position()); };
        QTRY_VERIFY_WITH_TIMEOUT(fraction() >= 0.3 && fraction() <= 0.7, 30000);
        PositionLog log(m_page);
        m_page->SetLoopB();
        const int b = strip()->LoopB();
        QVERIFY2(b >= 12, qPrintable(QString::number(b)));
        // The jump back to A now, then at least one of the loop's own.
        QTRY_VERIFY_WITH_TIMEOUT(log.JumpsBack() >= 2, 90000);
        const int furthest = *std::max_element(log.positions.begin(), log.positions.end());
        QVERIFY2(furthest <= b + 2, qPrintable(QStringLiteral("reached %1 in a loop 3-%2").arg(furthest).arg(b)));
        m_page->Study()->ClearLoop();
    }
};

QTEST_MAIN(TestStudyPlayer)
#include "tst_studyplayer.moc"
