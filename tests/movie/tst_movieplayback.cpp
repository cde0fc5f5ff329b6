#include "MovieTestServer.h"
#include "player/movie/MovieHost.h"
#include "player/movie/MovieInvoke.h"
#include "player/movie/MovieSharedContext.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSlider>
#include <QStackedWidget>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

namespace {

const QString kPosition = QStringLiteral(
    "<invoke name=\"jwGetPosition\" returntype=\"number\"><arguments></arguments></invoke>");
const QString kState = QStringLiteral(
    "<invoke name=\"jwGetState\" returntype=\"string\"><arguments></arguments></invoke>");
const QString kPlay = QStringLiteral("<invoke name=\"jwPlay\" returntype=\"void\"><arguments></arguments></invoke>");
const QString kPause = QStringLiteral("<invoke name=\"jwPause\" returntype=\"void\"><arguments></arguments></invoke>");
const QString kStop = QStringLiteral("<invoke name=\"jwStop\" returntype=\"void\"><arguments></arguments></invoke>");

QString SeekRequest(int seconds)
{
    return QStringLiteral("<invoke name=\"jwSeek\" returntype=\"void\"><arguments><number>%1</number></arguments></invoke>")
        .arg(seconds);
}

QString ClickCall(const QString &text)
{
    return QStringLiteral("<invoke name=\"onClickJsFunc\" returntype=\"xml\"><arguments><string>%1</string></arguments></invoke>")
        .arg(text);
}

const QString kReadyCall = QStringLiteral("<invoke name=\"playerReady\" returntype=\"xml\"><arguments></arguments></invoke>");

// Byte offsets of the "?start=" transfers the movie asked for.
QList<qint64> StartOffsets(const QStringList &addresses)
{
    QList<qint64> offsets;
    for (const QString &address : addresses) {
        const int query = address.indexOf(QLatin1Char('?'));
        if (query > 0)
            offsets << QUrlQuery(address.mid(query + 1)).queryItemValue(QStringLiteral("start")).toLongLong();
    }
    return offsets;
}

} // namespace

// The movie played through its host the way the player page drives it: real
// mpv drawing into a real window, the video streamed by a resource handler.
// Distinct colours on a grid over the window as the screen shows it: the
// test video's colour bars give many, a black or empty window one.
int ColoursOnScreen(QWidget *window)
{
    const QImage shot = window->screen()->grabWindow(0).toImage();
    const QRect area = window->geometry().intersected(shot.rect());
    QSet<QRgb> colours;
    for (int y = area.top() + area.height() / 8; y < area.bottom(); y += qMax(1, area.height() / 16)) {
        for (int x = area.left() + area.width() / 8; x < area.right(); x += qMax(1, area.width() / 16))
            colours.insert(shot.pixel(x, y));
    }
    return colours.size();
}

class MoviePlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void playsPausesAndStops();
    void playerReadyOncePerLoad();
    void keepsPlayingWhileHidden();
    void seekLandsAndOpensTransferAtOffset();
    void startPositionStartsThere();
    void endOfVideoCallsPlayFinished();
    void seekBarFollowsAndSeeks();
    void controlButtonsMakeTheirCalls_data();
    void controlButtonsMakeTheirCalls();
    void controlBarPicturesStandOut();
    void fullScreenWindowComesAndGoes();
    void nickNameIsTheWatermark();
    void speedIsRememberedForTheStudent();
    void manySeeksLeaveNoTransferBehind();
    void errorsShowTheMessage_data();
    void errorsShowTheMessage();
    void brokenTransferIsNotAFinishedLesson();
    void newLoadPlaysWhateverTheOldOneWasDoing_data();
    void newLoadPlaysWhateverTheOldOneWasDoing();
    void releasedInFullScreenWhileItsWindowsGo();
    void barControlsLeaveTheKeysAlone();
    void cutShortFileIsNoFinishedLesson();
    void firstLoadPlaysWhereverTheWindowIs_data();
    void firstLoadPlaysWhereverTheWindowIs();

private:
    QString Position() { return m_host->CallFunction(kPosition); }
    double PositionSeconds();
    QString State() { return m_host->CallFunction(kState); }
    void Load(const QString &path, int start = 0, const QString &nick = QString(), bool autostart = true);
    QStringList Calls() const;

    TestEnvironment m_environment;
    QTemporaryDir m_folder;
    QString m_video;
    QString m_broken;
    std::unique_ptr<QWidget> m_page;
    std::unique_ptr<MovieHost> m_host;
    std::unique_ptr<MovieTestServer> m_server;
    QStringList m_calls;
};

namespace {

// A page as the program has one: it releases its movie in its destructor,
// which runs while the main window above it is being destroyed.
class ReleasingPage : public QWidget
{
public:
    explicit ReleasingPage(QWidget *parent)
        : QWidget(parent)
        , m_host(new MovieHost(this))
    {
    }
    ~ReleasingPage() override { m_host->Release(); }
    MovieHost *Host() const { return m_host; }

private:
    MovieHost *m_host;
};

} // namespace

void MoviePlaybackTest::initTestCase()
{
    QVERIFY(m_folder.isValid());
    m_video = m_folder.filePath(QStringLiteral("第一课 lesson.mp4"));
    QVERIFY(MovieTestServer::MakeVideo(m_video, 30));
    m_broken = m_folder.filePath(QStringLiteral("broken.mp4"));
    QFile broken(m_broken);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(300000, 'x'));
    broken.close();
    TestEnvironment::UseUser(QStringLiteral("movie_student"));
}

void MoviePlaybackTest::init()
{
    m_page.reset(new QWidget);
    m_page->resize(640, 400);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    m_server.reset(new MovieTestServer);
    m_host.reset(new MovieHost);
    m_host->CreateMovieWindow(m_page.get(), m_page->size());
    m_host->EnableFullScreen(true);
    m_host->SetBackgroundColor(Qt::black);
    m_host->SetResourceHandler(m_server->Handler());
    m_calls.clear();
    connect(m_host.get(), &MovieHost::notification, this, [this](int code, const QString &request) {
        QCOMPARE(code, MovieHost::ScriptCallNotification);
        m_calls << request;
    });
}

void MoviePlaybackTest::cleanup()
{
    m_host.reset();
    m_server.reset();
    m_page.reset();
}

double MoviePlaybackTest::PositionSeconds()
{
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("<number>([0-9]+\\.?[0-9]*)</number>")).match(Position().toLower());
    return match.hasMatch() ? match.captured(1).toDouble() : -1;
}

void MoviePlaybackTest::Load(const QString &path, int start, const QString &nick, bool autostart)
{
    m_host->PutFlashVars(MovieTestServer::FlashVars(path, start, nick, autostart));
    QVERIFY(m_host->LoadMovie(MovieTestServer::MovieBytes()));
}

QStringList MoviePlaybackTest::Calls() const
{
    return m_calls;
}

void MoviePlaybackTest::playsPausesAndStops()
{
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(PositionSeconds() > 1.0, 20000);
    const double before = PositionSeconds();
    QTRY_VERIFY_WITH_TIMEOUT(PositionSeconds() > before + 0.5, 20000);
    QVERIFY(Calls().contains(ClickCall(QStringLiteral("js_playstart"))));

    // The play request toggles.
    QCOMPARE(m_host->CallFunction(kPlay), QString());
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PAUSED</string>"), 10000);
    const double paused = PositionSeconds();
    QTest::qWait(600);
    QVERIFY(qAbs(PositionSeconds() - paused) < 0.2);
    m_host->CallFunction(kPlay);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 10000);
    m_host->CallFunction(kPause);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PAUSED</string>"), 10000);
    m_host->CallFunction(kPlay);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 10000);

    QCOMPARE(m_host->CallFunction(kStop), QString());
    QCOMPARE(State(), QStringLiteral("<string>IDLE</string>"));
    QCOMPARE(Position(), QStringLiteral("<number>0</number>"));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->ActiveTransfers(), 0, 10000);

    // Play after a stop starts the video again from its beginning.
    m_host->CallFunction(kPlay);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    QVERIFY(PositionSeconds() < 5);
    QVERIFY(m_host->Message().isEmpty());
}

void MoviePlaybackTest::playerReadyOncePerLoad()
{
    Load(m_video);
    QTRY_COMPARE(Calls().count(kReadyCall), 1);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    Load(m_video);
    QTRY_COMPARE(Calls().count(kReadyCall), 2);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    QTest::qWait(300);
    QCOMPARE(Calls().count(kReadyCall), 2);
    // Bytes that are not a movie do not restart anything.
    QVERIFY(!m_host->LoadMovie("not a movie"));
    QTest::qWait(100);
    QCOMPARE(Calls().count(kReadyCall), 2);
    QCOMPARE(State(), QStringLiteral("<string>PLAYING</string>"));
    // The skin was asked for through the handler on each load.
    QCOMPARE(m_server->Addresses().count(QStringLiteral("http://skin.swf")), 2);
}

void MoviePlaybackTest::keepsPlayingWhileHidden()
{
    // The student leaves the player page for the catalogue: the lesson (and
    // its sound) goes on although nothing draws the picture.
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    m_page->hide();
    QElapsedTimer clock;
    clock.start();
    const double before = PositionSeconds();
    QTest::qWait(3000);
    const double advanced = PositionSeconds() - before;
    qDebug() << "hidden: advanced" << advanced << "in" << clock.elapsed() << "ms";
    QVERIFY2(advanced > 1.5, qPrintable(QString::number(advanced)));
    m_page->show();
    QSignalSpy frames(m_host.get(), &MovieHost::videoFrameShown);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 2, 20000);
}

void MoviePlaybackTest::seekLandsAndOpensTransferAtOffset()
{
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    const int transfersBefore = StartOffsets(m_server->Addresses()).size();
    m_host->CallFunction(SeekRequest(20));
    // Asked right after the seek, the position is already the target.
    QVERIFY(qAbs(PositionSeconds() - 20) < 0.01);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    const double landed = PositionSeconds();
    QVERIFY2(landed >= 19.5 && landed < 21.5, qPrintable(QString::number(landed)));
    const QList<qint64> offsets = StartOffsets(m_server->Addresses());
    QVERIFY(offsets.size() > transfersBefore);
    QVERIFY(offsets.last() > QFileInfo(m_video).size() / 3);
}

void MoviePlaybackTest::startPositionStartsThere()
{
    Load(m_video, 12);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    const double position = PositionSeconds();
    QVERIFY2(position >= 11.5 && position < 14, qPrintable(QString::number(position)));

    // Without autostart the movie waits at its start for the play request.
    Load(m_video, 5, QString(), false);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PAUSED</string>"), 20000);
    QTest::qWait(500);
    QVERIFY(qAbs(PositionSeconds() - 5) < 0.6);
    m_host->CallFunction(kPlay);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);

    // A seek asked for while the video is still opening is not lost.
    Load(m_video);
    m_host->CallFunction(SeekRequest(15));
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    const double sought = PositionSeconds();
    QVERIFY2(sought >= 14.5 && sought < 17, qPrintable(QString::number(sought)));
}

void MoviePlaybackTest::endOfVideoCallsPlayFinished()
{
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    m_host->CallFunction(SeekRequest(28));
    QTRY_COMPARE_WITH_TIMEOUT(Calls().count(ClickCall(QStringLiteral("js_playfinished"))), 1, 30000);
    QCOMPARE(State(), QStringLiteral("<string>IDLE</string>"));
    QVERIFY(m_host->Message().isEmpty());
    // Play at the end starts the lesson again.
    m_host->CallFunction(kPlay);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    QVERIFY(PositionSeconds() < 10);
}

void MoviePlaybackTest::seekBarFollowsAndSeeks()
{
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    auto *time = child<QLabel>(m_host->MovieWindow(), QStringLiteral("labelTime"));
    QTRY_VERIFY_WITH_TIMEOUT(time->text().endsWith(QLatin1String(" / 00:30")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(time->text().startsWith(QLatin1String("00:02")), 10000);
    // A click two thirds along the bar goes to about two thirds of the lesson.
    auto *bar = child<QSlider>(m_host->MovieWindow(), QStringLiteral("sliderSeek"));
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() * 2 / 3, bar->height() / 2));
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    const double position = PositionSeconds();
    QVERIFY2(position > 17 && position < 23, qPrintable(QString::number(position)));
    QVERIFY(bar->value() >= 17 && bar->value() <= 23);
    // The page is not told: the movie seeks on its own.
    QVERIFY(!Calls().contains(ClickCall(QStringLiteral("js_forward"))));
}

void MoviePlaybackTest::controlButtonsMakeTheirCalls_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("call");
    QTest::newRow("previous") << "buttonPrevious" << "js_prev";
    QTest::newRow("next") << "buttonNext" << "js_next";
    QTest::newRow("back 30 s") << "buttonBackward" << "js_backward";
    QTest::newRow("forward 30 s") << "buttonForward" << "js_forward";
    QTest::newRow("stop") << "buttonStop" << "js_stop";
    QTest::newRow("download folder") << "buttonOpenFolder" << "js_openlocalFile";
    QTest::newRow("full screen") << "buttonFullScreen" << "js_fullscreen";
}

void MoviePlaybackTest::controlButtonsMakeTheirCalls()
{
    QFETCH(QString, button);
    QFETCH(QString, call);
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    m_calls.clear();
    auto *pressed = child<QAbstractButton>(m_host->MovieWindow(), button);
    QTest::mouseClick(pressed, Qt::LeftButton);
    QCOMPARE(Calls(), QStringList { ClickCall(call) });
    // Each call is well-formed for the page's parser.
    const MovieInvoke parsed = MovieInvoke::Parse(Calls().first());
    QVERIFY(parsed.valid);
    QCOMPARE(parsed.arguments.value(0).toString(), call);
    if (button == QLatin1String("buttonStop"))
        QCOMPARE(State(), QStringLiteral("<string>IDLE</string>"));
}

// Every button of the dark bar shows a light picture; the style's own media
// icons were dark glyphs lost on it.
void MoviePlaybackTest::controlBarPicturesStandOut()
{
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    auto *bar = child<QWidget>(m_host->MovieWindow(), QStringLiteral("movieControlBar"));
    const QList<QToolButton *> buttons = bar->findChildren<QToolButton *>();
    QVERIFY(buttons.size() >= 9);
    for (QToolButton *button : buttons) {
        const QImage picture = button->icon().pixmap(button->iconSize()).toImage();
        int drawn = 0;
        qint64 lightness = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QColor pixel = picture.pixelColor(x, y);
                if (pixel.alpha() >= 128) {
                    ++drawn;
                    lightness += pixel.lightness();
                }
            }
        }
        QVERIFY2(drawn >= 10, qPrintable(button->objectName()));
        QVERIFY2(lightness / drawn >= 170,
            qPrintable(QStringLiteral("%1: mean lightness %2").arg(button->objectName()).arg(lightness / drawn)));
    }
}

void MoviePlaybackTest::fullScreenWindowComesAndGoes()
{
    QSignalSpy created(m_host.get(), &MovieHost::fullScreenWindowCreated);
    QSignalSpy destroyed(m_host.get(), &MovieHost::fullScreenWindowDestroyed);
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);

    // A double-click on the picture goes full screen; Esc comes back. The
    // picture takes its OpenGL context along (no restart of the picture).
    auto *picture = qobject_cast<QOpenGLWidget *>(m_host->InnerWindow());
    QVERIFY(picture && picture->context());
    QVERIFY(QOpenGLContext::globalShareContext());
    QOpenGLContext *context = picture->context();
    QTest::mouseDClick(m_host->InnerWindow(), Qt::LeftButton);
    QCOMPARE(created.count(), 1);
    QWidget *window = created.first().first().value<QWidget *>();
    QVERIFY(window && window->isWindow());
    QCOMPARE(m_host->FullScreenWindow(), window);
    QVERIFY(window->isAncestorOf(m_host->InnerWindow()));
    QTRY_VERIFY(window->isFullScreen());
    QVERIFY(Calls().contains(ClickCall(QStringLiteral("js_fullscreen"))));
    // Playback goes on with a picture in the new window.
    QSignalSpy frames(m_host.get(), &MovieHost::videoFrameShown);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 2, 20000);
    QCOMPARE(picture->context(), context);
    // On the screen, not a black window: the full-screen window shares the
    // picture's texture.
    QTRY_VERIFY_WITH_TIMEOUT(ColoursOnScreen(window) > 8, 20000);
    // The bar goes while the mouse rests.
    auto *bar = child<QWidget>(window, QStringLiteral("movieControlBar"));
    QTRY_VERIFY_WITH_TIMEOUT(!bar->isVisible(), 10000);

    QTest::keyClick(m_host->InnerWindow(), Qt::Key_Escape);
    QVERIFY(!m_host->IsFullScreen());
    QTRY_COMPARE(destroyed.count(), 1);
    QVERIFY(Calls().contains(ClickCall(QStringLiteral("js_normalscreen"))));
    QVERIFY(m_host->MovieWindow()->isAncestorOf(m_host->InnerWindow()));
    QVERIFY(bar->isVisible());
    frames.clear();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 2, 20000);
    QCOMPARE(State(), QStringLiteral("<string>PLAYING</string>"));

    // A page that does not allow full screen keeps the movie in its window.
    m_host->EnableFullScreen(false);
    QTest::mouseDClick(m_host->InnerWindow(), Qt::LeftButton);
    QCOMPARE(created.count(), 1);
    QVERIFY(!child<QAbstractButton>(m_host->MovieWindow(), QStringLiteral("buttonFullScreen"))->isEnabled());
}

void MoviePlaybackTest::nickNameIsTheWatermark()
{
    Load(m_video, 0, QStringLiteral("13800138000"));
    auto *mark = child<QWidget>(m_host->MovieWindow(), QStringLiteral("movieWatermark"));
    QCOMPARE(m_host->NickName(), QStringLiteral("13800138000"));
    QTRY_VERIFY(mark->isVisible());
    QVERIFY(m_host->InnerWindow()->rect().contains(mark->geometry()));
    m_host->CallFunction(QStringLiteral(
        "<invoke name=\"jwSetNickName\" returntype=\"void\"><arguments><string>张三</string></arguments></invoke>"));
    QCOMPARE(m_host->NickName(), QStringLiteral("张三"));
}

void MoviePlaybackTest::speedIsRememberedForTheStudent()
{
    Load(m_video);
    auto *speed = child<QComboBox>(m_host->MovieWindow(), QStringLiteral("comboSpeed"));
    const int index = speed->findData(1.5);
    QVERIFY(index >= 0);
    speed->setCurrentIndex(index);
    emit speed->activated(index);

    // The next player starts at the student's speed.
    m_host.reset(new MovieHost);
    m_host->CreateMovieWindow(m_page.get(), m_page->size());
    auto *again = child<QComboBox>(m_host->MovieWindow(), QStringLiteral("comboSpeed"));
    QCOMPARE(again->currentData().toDouble(), 1.5);
    again->setCurrentIndex(again->findData(1.0));
    emit again->activated(again->currentIndex());
}

void MoviePlaybackTest::manySeeksLeaveNoTransferBehind()
{
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    for (int seconds : { 25, 3, 18, 9, 27, 1, 22, 14, 6, 20 })
        m_host->CallFunction(SeekRequest(seconds));
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    const double landed = PositionSeconds();
    QVERIFY2(landed >= 19.5 && landed < 22, qPrintable(QString::number(landed)));
    // At most the transfer that feeds the playing position is still open.
    QTRY_VERIFY_WITH_TIMEOUT(m_server->ActiveTransfers() <= 1, 10000);
    m_host->Release();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->ActiveTransfers(), 0, 10000);
}

void MoviePlaybackTest::errorsShowTheMessage_data()
{
    QTest::addColumn<bool>("undecodable");
    QTest::addColumn<bool>("refused");
    QTest::newRow("undecodable file") << true << false;
    QTest::newRow("handler fails") << false << true;
}

void MoviePlaybackTest::errorsShowTheMessage()
{
    QFETCH(bool, undecodable);
    QFETCH(bool, refused);
    if (refused)
        m_server->SetRefusal([](const QString &address) { return address.startsWith(QLatin1String("http://VIDEOPATH/")); });
    Load(undecodable ? m_broken : m_video);
    QTRY_COMPARE_WITH_TIMEOUT(m_host->Message(), MovieHost::PlaybackErrorText(), 20000);
    QCOMPARE(State(), QStringLiteral("<string>IDLE</string>"));
    QVERIFY(!Calls().contains(ClickCall(QStringLiteral("js_playfinished"))));
    // The movie still answers and plays the next good video.
    m_server->SetRefusal(nullptr);
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    QVERIFY(m_host->Message().isEmpty());
}

void MoviePlaybackTest::brokenTransferIsNotAFinishedLesson()
{
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    // The file goes away while the lesson plays: later transfers are refused.
    m_server->SetRefusal([](const QString &address) { return address.contains(QLatin1String("?start=")); });
    m_host->CallFunction(SeekRequest(22));
    QTRY_COMPARE_WITH_TIMEOUT(m_host->Message(), MovieHost::PlaybackErrorText(), 30000);
    QTest::qWait(300);
    QVERIFY(!Calls().contains(ClickCall(QStringLiteral("js_playfinished"))));
}

// However far the previous video got (just sent, playing, finished), the
// next load plays without a seek to nudge it; late news of the old file
// must not be taken for the new one's.
void MoviePlaybackTest::newLoadPlaysWhateverTheOldOneWasDoing_data()
{
    QTest::addColumn<QString>("previous");
    QTest::newRow("just sent") << "sent";
    QTest::newRow("playing") << "playing";
    QTest::newRow("finished") << "finished";
    QTest::newRow("three loads in a row") << "burst";
}

void MoviePlaybackTest::newLoadPlaysWhateverTheOldOneWasDoing()
{
    QFETCH(QString, previous);
    Load(m_video);
    if (previous == QLatin1String("playing")) {
        QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    } else if (previous == QLatin1String("finished")) {
        QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
        m_host->CallFunction(SeekRequest(28));
        QTRY_COMPARE_WITH_TIMEOUT(Calls().count(ClickCall(QStringLiteral("js_playfinished"))), 1, 30000);
    } else if (previous == QLatin1String("burst")) {
        Load(m_video);
    }
    // No event loop between the old load and this one in the "sent" and
    // "burst" cases: the old file's start and end are still on their way.
    Load(m_video, 3);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(PositionSeconds() > 4.0, 20000);
    QCOMPARE(State(), QStringLiteral("<string>PLAYING</string>"));
}

// The page's destructor releases the movie while the main window above it
// is being destroyed, in full screen: the full-screen window and the picture
// go, nothing is moved back into the half-destroyed windows.
void MoviePlaybackTest::releasedInFullScreenWhileItsWindowsGo()
{
    auto *main = new QWidget;
    main->resize(640, 400);
    auto *page = new ReleasingPage(main);
    MovieHost *host = page->Host();
    QPointer<QWidget> movieWindow = host->CreateMovieWindow(page, main->size());
    host->EnableFullScreen(true);
    host->SetResourceHandler(m_server->Handler());
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    host->PutFlashVars(MovieTestServer::FlashVars(m_video, 0, QString(), true));
    QVERIFY(host->LoadMovie(MovieTestServer::MovieBytes()));
    QTRY_COMPARE_WITH_TIMEOUT(host->CallFunction(kState), QStringLiteral("<string>PLAYING</string>"), 20000);
    host->EnterFullScreen();
    QPointer<QWidget> fullScreen = host->FullScreenWindow();
    QVERIFY(fullScreen);
    QTRY_VERIFY(fullScreen->isFullScreen());
    QPointer<QWidget> picture = host->InnerWindow();
    QVERIFY(fullScreen->isAncestorOf(picture));

    delete main;
    QVERIFY(!fullScreen);
    QVERIFY(!picture);
    QVERIFY(!movieWindow);
    QCoreApplication::processEvents();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->ActiveTransfers(), 0, 10000);
}

// Arrows and Space are the player's hot keys: after a click on the volume or
// the speed, they must not also move the volume or open the speed list.
void MoviePlaybackTest::barControlsLeaveTheKeysAlone()
{
    Load(m_video);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    m_page->activateWindow();
    m_host->InnerWindow()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), m_host->InnerWindow());
    auto *volume = child<QSlider>(m_host->MovieWindow(), QStringLiteral("sliderVolume"));
    auto *speed = child<QComboBox>(m_host->MovieWindow(), QStringLiteral("comboSpeed"));

    QTest::mouseClick(volume, Qt::LeftButton, Qt::NoModifier, QPoint(volume->width() / 4, volume->height() / 2));
    const int clicked = volume->value();
    QVERIFY(QApplication::focusWidget() != volume);
    QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : m_page.get();
    QTest::keyClick(focus, Qt::Key_Right);
    QTest::keyClick(focus, Qt::Key_Left);
    QTest::keyClick(focus, Qt::Key_Up);
    QCOMPARE(volume->value(), clicked);

    QTest::mouseClick(speed, Qt::LeftButton);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QVERIFY(QApplication::focusWidget() != speed);
    focus = QApplication::focusWidget() ? QApplication::focusWidget() : m_page.get();
    QTest::keyClick(focus, Qt::Key_Space);
    QTest::qWait(200);
    QVERIFY(!QApplication::activePopupWidget());
}

// A file cut short ends before the length its container gives: the movie
// keeps the place it reached, says the file is damaged and makes no
// "finished" call.
void MoviePlaybackTest::cutShortFileIsNoFinishedLesson()
{
    const QString cut = m_folder.filePath(QStringLiteral("cut.mp4"));
    QFile::remove(cut);
    QVERIFY(QFile::copy(m_video, cut));
    QFile file(cut);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.resize(file.size() / 2));
    file.close();

    Load(cut, 8);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(Calls().count(ClickCall(QStringLiteral("js_stop"))), 1, 40000);
    QCOMPARE(Calls().count(ClickCall(QStringLiteral("js_playfinished"))), 0);
    const double reached = PositionSeconds();
    QVERIFY2(reached > 9 && reached < 25, qPrintable(QString::number(reached)));
    QCOMPARE(m_host->Message(), MovieHost::PlaybackErrorText());
}

void MoviePlaybackTest::firstLoadPlaysWhereverTheWindowIs_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("twice");
    QTest::newRow("page never shown") << QStringLiteral("behind") << false;
    QTest::newRow("window minimised") << QStringLiteral("minimised") << false;
    QTest::newRow("full screen left behind another page") << QStringLiteral("full screen") << false;
    QTest::newRow("second load while the first opens") << QStringLiteral("behind") << true;
}

// A play request before the movie's window was ever on screen: the lesson
// plays, and its picture is there once the student looks.
void MoviePlaybackTest::firstLoadPlaysWhereverTheWindowIs()
{
    QFETCH(QString, where);
    QFETCH(bool, twice);
    m_host.reset();
    m_page.reset();

    // The main window stand-in: the catalogue in front, the player page behind.
    m_page.reset(new QWidget);
    m_page->resize(640, 400);
    auto *layout = new QVBoxLayout(m_page.get());
    auto *pages = new QStackedWidget(m_page.get());
    layout->addWidget(pages);
    auto *catalogue = new QWidget(pages);
    auto *playerPage = new QWidget(pages);
    pages->addWidget(catalogue);
    pages->addWidget(playerPage);
    m_host.reset(new MovieHost);
    m_host->CreateMovieWindow(playerPage, QSize(600, 360));
    m_host->EnableFullScreen(true);
    m_host->SetResourceHandler(m_server->Handler());
    connect(m_host.get(), &MovieHost::notification, this,
        [this](int, const QString &request) { m_calls << request; });

    if (where == QLatin1String("minimised")) {
        pages->setCurrentWidget(playerPage);
        m_page->showMinimized();
        QCoreApplication::processEvents();
    } else if (where == QLatin1String("full screen")) {
        pages->setCurrentWidget(playerPage);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        Load(m_video);
        QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
        m_host->EnterFullScreen();
        QTRY_VERIFY(m_host->FullScreenWindow() && m_host->FullScreenWindow()->isFullScreen());
        pages->setCurrentWidget(catalogue);
        m_host->LeaveFullScreen();
        QTRY_VERIFY(!m_host->IsFullScreen());
    } else {
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    }

    if (twice)
        Load(m_video, 3);
    Load(m_video, 12);
    QTRY_COMPARE_WITH_TIMEOUT(State(), QStringLiteral("<string>PLAYING</string>"), 20000);
    QVERIFY2(m_host->Message().isEmpty(), qPrintable(m_host->Message()));
    const double started = PositionSeconds();
    QVERIFY2(started >= 11.5 && started < 16, qPrintable(QString::number(started)));
    // Unseen, the lesson still runs at its own pace.
    QTRY_VERIFY_WITH_TIMEOUT(PositionSeconds() > started + 1.5, 20000);

    QSignalSpy frames(m_host.get(), &MovieHost::videoFrameShown);
    pages->setCurrentWidget(playerPage);
    m_page->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() > 2, 20000);
    QVERIFY(m_host->Message().isEmpty());
    QCOMPARE(State(), QStringLiteral("<string>PLAYING</string>"));
}

int main(int argc, char *argv[])
{
    // As the client does: the picture keeps its OpenGL context when it moves
    // into the full-screen window, through the shared context the movie
    // makes with its first picture.
    QApplication app(argc, argv);
    MovieSharedContext::AllowLater();
    MoviePlaybackTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_movieplayback.moc"
