/*
 * Hosts the movie for a page. It builds the movie window with its screen, player and study helper,
 * loads a definition together with the page's flash variables, and opens the video and the skin
 * through the page's resource handler. It also relays page calls to the player and player events
 * to the page. A load serial, raised by each load, notice and release, lets queued work of an old
 * load see that it is stale. CreateMovieWindow must run before LoadMovie or ShowNotice.
 */
#include "player/movie/MovieHost.h"

#include "player/movie/MovieControlBar.h"
#include "player/movie/MovieDefinition.h"
#include "player/movie/MovieInvoke.h"
#include "player/movie/MoviePipe.h"
#include "player/movie/MoviePlayer.h"
#include "player/movie/MovieScreen.h"
#include "player/movie/MovieSharedContext.h"
#include "player/movie/MovieStudy.h"
#include "player/movie/MovieVideoWidget.h"
#include "player/movie/MovieWatermark.h"
#include "player/movie/MpvCore.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"

#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <thread>

namespace {

// How long an asynchronously served skin may take before the movie goes on
// with its own look.
constexpr int kSkinWaitMs = 5000;
// How far before its container's length a video may end and still count as
// played to its end (the last frame's time is short of the length).
constexpr double kEndMarginSeconds = 2.0;

// Reads in 16 KiB chunks until a read returns zero or less. Here it is called only once the pipe
// reports IsFinished().
QByteArray DrainFinished(MoviePipe &pipe)
{
    QByteArray bytes;
    char buffer[16384];
    for (;;) {
        const qint64 count = pipe.Read(buffer, sizeof buffer);
        if (count <= 0)
            break;
        bytes.append(buffer, int(count));
    }
    return bytes;
}

} // namespace

QString MovieHost::PlaybackErrorText()
{
    return QStringLiteral("视频无法播放：文件已损坏或无法读取，请重新下载。");
}

MovieHost::MovieHost(QObject *parent)
    : QObject(parent)
{
    // The host still runs without the attribute; it only logs that full screen will restart the
    // picture.
    if (!QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        qDebug() << "MovieHost: shared OpenGL contexts are off; full screen restarts the picture";
}

MovieHost::~MovieHost()
{
    Release();
}

// Builds the window only once; a later call returns that window and ignores its arguments. The
// shared context is ensured before the player and video widget exist. The filter on the video
// catches Esc in full screen. Settings given before the window existed (background, full screen
// allowed, stored speed) are applied last, because each of them needs m_screen or m_player.
QWidget *MovieHost::CreateMovieWindow(QWidget *parent, const QSize &size)
{
    if (m_window)
        return m_window;
    MovieSharedContext::Ensure();
    m_player = new MoviePlayer(this);
    if (!m_player->IsValid())
        qDebug() << "MovieHost: the player could not start; videos will show an error";
    m_window = new QWidget(parent);
    m_window->setObjectName(QStringLiteral("movieWindow"));
    m_window->setGeometry(0, 0, size.width(), size.height());
    m_window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(m_window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_screen = new MovieScreen(m_player->Core(), m_window);
    layout->addWidget(m_screen);
    m_screen->Video()->installEventFilter(this);
    connect(m_screen->Video(), &MovieVideoWidget::frameShown, this, &MovieHost::videoFrameShown);
    connect(m_screen->Video(), &MovieVideoWidget::doubleClicked, this, &MovieHost::ToggleFullScreen);
    connect(m_window, &QObject::destroyed, this, [this] {
        // The page went first: full screen (a window of its own) goes too.
        delete m_fullScreenWindow.data();
    });
    ConnectControls();
    // The study helper's calls to the page go out through Call, as onClickJsFunc requests.
    m_study = new MovieStudy(m_player, m_screen->Bar(), m_screen->Video(), [this](const QString &what) { Call(what); });
    SetBackgroundColor(m_background);
    EnableFullScreen(m_fullScreenAllowed);
    ApplySpeedFromStore();
    m_window->show();
    return m_window;
}

QWidget *MovieHost::MovieWindow() const
{
    return m_window;
}

QWidget *MovieHost::InnerWindow() const
{
    return m_screen ? m_screen->Video() : nullptr;
}

QWidget *MovieHost::FullScreenWindow() const
{
    return m_fullScreenWindow;
}

// Before the window exists this only stores the flag. Afterwards the bar follows it, and turning
// it off while in full screen returns to the page at once.
void MovieHost::EnableFullScreen(bool enable)
{
    m_fullScreenAllowed = enable;
    if (m_screen)
        m_screen->Bar()->SetFullScreenAllowed(enable);
    if (!enable)
        LeaveFullScreen();
}

void MovieHost::SetBackgroundColor(const QColor &colour)
{
    // An invalid colour falls back to black. Both the window palette and the player's background
    // (as a "#rrggbb" name) follow.
    m_background = colour.isValid() ? colour : QColor(Qt::black);
    if (m_window) {
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, m_background);
        m_window->setPalette(palette);
    }
    if (m_player)
        m_player->SetBackground(m_background.name());
}

void MovieHost::SetResourceHandler(ResourceHandler handler)
{
    m_handler = std::move(handler);
}

// Each call replaces every variable. For "file=a%20b.mp4&x=&=y&z" it keeps file as "a b.mp4" and x
// as empty. It skips "=y" because it has no name, and "z" because it has no '='.
void MovieHost::PutFlashVars(const QString &flashVars)
{
    m_flashVars.clear();
    const QStringList pairs = flashVars.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString &pair : pairs) {
        const int equals = pair.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        // Values arrive percent-encoded, as in a query.
        m_flashVars.insert(pair.left(equals), QUrl::fromPercentEncoding(pair.mid(equals + 1).toUtf8()));
    }
}

// The definition is parsed into a new object first, so bytes that are not a movie, or a call made
// before CreateMovieWindow, leave the current definition and video as they are. Raising
// m_loadSerial makes every callback of the previous load give up.
bool MovieHost::LoadMovie(const QByteArray &movieBytes)
{
    auto definition = std::make_unique<MovieDefinition>();
    if (!MovieDefinition::Parse(movieBytes, *definition))
        return false;
    if (!m_player || !m_screen) {
        qDebug() << "MovieHost: LoadMovie before the movie window exists";
        return false;
    }
    m_definition = std::move(definition);
    const int serial = ++m_loadSerial;

    // A new load ends the old video and every transfer it still had open.
    if (!m_source.isEmpty())
        m_player->Core()->RemoveSource(m_source);
    m_source.clear();
    m_player->Unload();
    m_screen->HideMessage();
    // The new video starts with no failed transfer and no abort message, so its end or error is
    // judged on its own.
    m_transferFailed = false;
    if (m_study)
        m_study->StartVideo();
    m_abortMessage.clear();

    m_player->SetReadAheadSeconds(m_definition->readAheadSeconds);
    m_screen->SetControlsHideDelay(m_definition->controlsHideDelayMs);
    m_screen->Watermark()->SetOpacity(m_definition->watermarkOpacity);
    m_screen->Watermark()->SetInterval(m_definition->watermarkIntervalMs);
    m_nickName = m_flashVars.value(QStringLiteral("nickname"));
    m_screen->Watermark()->SetText(m_nickName);

    LoadSkin();

    m_fileAddress = m_flashVars.value(QStringLiteral("file"));
    bool ok = false;
    // A missing, non-numeric or non-positive start gives 0. Autostart stays on unless the variable
    // is exactly "false".
    const double start = m_flashVars.value(QLatin1String(StartPositionVar)).toDouble(&ok);
    const bool autostart = m_flashVars.value(QStringLiteral("autostart"), QStringLiteral("true")) != QLatin1String("false");
    // Without a file address no video opens, but the skin and watermark are still set and
    // playerReady still follows.
    if (!m_fileAddress.isEmpty())
        StartVideo(ok && start > 0 ? start : 0, autostart);

    // The page may call functions once the movie says it is ready, which is
    // after this load returns, as a movie starts asynchronously.
    QTimer::singleShot(0, this, [this, serial] {
        // A load, notice or release that runs before this raises the serial, and the stale load
        // then stays silent.
        if (serial == m_loadSerial)
            emit notification(ScriptCallNotification, MovieInvoke::Request(QStringLiteral("playerReady"), {}));
    });
    return true;
}

// The first transfer opens here, synchronously, so a refused address shows the error before mpv
// gets a source.
void MovieHost::StartVideo(double startSeconds, bool autostart)
{
    // The picture's renderer must exist before mpv opens the file, wherever
    // the movie window is (never shown yet, behind another page, minimised).
    m_screen->Video()->PrepareRenderer();
    auto first = OpenTransfer(m_fileAddress);
    if (!first) {
        ShowPlaybackError();
        return;
    }
    // mpv calls this opener when it needs the file from a byte offset. The opener holds only a
    // guarded pointer and the serial, so a deleted host or a newer load makes it return nullptr.
    // With "v.mp4?k=1" and offset 5000 it asks for "v.mp4?k=1&start=5000"; without a '?' the
    // address becomes "v.mp4?start=5000".
    QPointer<MovieHost> self(this);
    const QString fileAddress = m_fileAddress;
    const int serial = m_loadSerial;
    m_source = m_player->Core()->AddSource(
        [self, fileAddress, serial](qint64 offset) -> std::shared_ptr<MoviePipe> {
            if (!self || self->m_loadSerial != serial)
                return nullptr;
            QString address = fileAddress;
            if (offset > 0)
                address += (address.contains(QLatin1Char('?')) ? QStringLiteral("&start=") : QStringLiteral("?start="))
                    + QString::number(offset);
            return self->OpenTransfer(address);
        },
        first);
    m_player->Load(m_source, startSeconds, autostart);
}

// Asks the page's handler to write the resource into a new pipe, through a MovieStream that wraps
// it. Done means the handler wrote everything during the call, so writing is marked finished here.
// Failed closes the pipe and returns nullptr. Any other result returns the pipe for a writer that
// goes on later. The local stream leaves scope before the pipe is returned.
std::shared_ptr<MoviePipe> MovieHost::OpenTransfer(const QString &address)
{
    if (!m_handler) {
        qDebug() << "MovieHost: no resource handler for" << address;
        m_transferFailed = true;
        return nullptr;
    }
    auto pipe = std::make_shared<MoviePipe>();
    pipe->SetUnboundedWriter(std::this_thread::get_id());
    ResourceResult result;
    {
        auto stream = std::make_shared<MovieStream>(pipe);
        result = m_handler(address, stream);
        if (result == ResourceResult::Done)
            stream->FinishWriting();
    }
    if (result == ResourceResult::Failed) {
        qDebug() << "MovieHost: resource refused:" << address;
        pipe->Close();
        // Only a refusal of the video's own address, including its offset reopenings, marks the
        // transfer failed; a refused skin does not. The empty check matters because every address
        // starts with an empty string.
        if (address.startsWith(m_fileAddress) && !m_fileAddress.isEmpty())
            m_transferFailed = true;
        return nullptr;
    }
    return pipe;
}

void MovieHost::LoadSkin()
{
    const QString address = m_flashVars.value(QStringLiteral("skin"));
    if (address.isEmpty())
        return;
    auto pipe = OpenTransfer(address);
    if (!pipe) {
        qDebug() << "MovieHost: no skin; the movie keeps its own look";
        return;
    }
    if (pipe->IsFinished()) {
        ApplySkin(DrainFinished(*pipe));
        return;
    }
    // Served by a worker: collect it as it arrives, without blocking the page.
    auto collected = std::make_shared<QByteArray>();
    auto *timer = new QTimer(this);
    timer->setInterval(20);
    const int serial = m_loadSerial;
    auto waited = std::make_shared<int>(0);
    connect(timer, &QTimer::timeout, this, [this, timer, pipe, collected, serial, waited] {
        char buffer[16384];
        while (pipe->Buffered() > 0) {
            const qint64 count = pipe->Read(buffer, sizeof buffer);
            if (count <= 0)
                break;
            collected->append(buffer, int(count));
        }
        *waited += timer->interval();
        // The skin is complete only when the pipe is finished with nothing left buffered, and it
        // is applied only if its load is still current.
        if (pipe->IsFinished() && pipe->Buffered() == 0) {
            if (serial == m_loadSerial)
                ApplySkin(*collected);
        } else if (*waited < kSkinWaitMs && serial == m_loadSerial) {
            return;
        } else {
            qDebug() << "MovieHost: the skin did not arrive in time";
        }
        // Every path that reaches this point ends the poll. The pipe is closed, and the timer is
        // deleted after this slot returns.
        pipe->Close();
        timer->deleteLater();
    });
    timer->start();
}

void MovieHost::ApplySkin(const QByteArray &skin)
{
    // The skin is a UTF-8 style sheet on the screen, so it also reaches the bar and the screen's
    // other children.
    if (m_screen)
        m_screen->setStyleSheet(QString::fromUtf8(skin));
}

void MovieHost::ShowPlaybackError()
{
    qDebug() << "MovieHost: the video cannot be played; the student is told";
    if (m_screen)
        m_screen->ShowMessage(m_abortMessage.isEmpty() ? PlaybackErrorText() : m_abortMessage);
}

void MovieHost::ShowBuffering(const QString &text)
{
    if (m_screen)
        m_screen->ShowStatus(text);
}

QString MovieHost::Buffering() const
{
    return m_screen ? m_screen->Status() : QString();
}

void MovieHost::SetDownloadedParts(const QVector<QPair<double, double>> &parts)
{
    if (m_screen)
        m_screen->Bar()->SetDownloadedParts(parts);
}

// Marks the transfer failed, so a later finished signal of this video shows the error instead of
// sending js_playfinished. The message replaces the standard error text until the next load.
void MovieHost::AbortVideo(const QString &message)
{
    qDebug() << "MovieHost: video ended:" << message;
    m_transferFailed = true;
    m_abortMessage = message;
    if (m_player)
        m_player->Stop();
    ShowPlaybackError();
}

QString MovieHost::Message() const
{
    return m_screen ? m_screen->Message() : QString();
}

// Ends the current video the way LoadMovie does, but opens no new one and shows the text instead.
// The cleared file address means later refused addresses no longer count as a failed video.
void MovieHost::ShowNotice(const QString &text)
{
    if (!m_player || !m_screen) {
        qDebug() << "MovieHost: a notice before the movie window exists:" << text;
        return;
    }
    // Late answers of the load before (its "playerReady") must not follow.
    ++m_loadSerial;
    if (!m_source.isEmpty())
        m_player->Core()->RemoveSource(m_source);
    m_source.clear();
    m_fileAddress.clear();
    m_player->Unload();
    m_screen->ShowMessage(text);
}

bool MovieHost::IsPictureCovered() const
{
    return m_screen && m_screen->IsCurtainShown();
}

// Names that the study helper handles go to it and return its reply. Of the rest, only
// jwGetPosition and jwGetState reply. Every other call returns an empty string, including an
// invalid request or an unknown name. For jwSeek with "abc" the argument is not a number, so
// nothing seeks.
QString MovieHost::CallFunction(const QString &invokeRequest)
{
    const MovieInvoke invoke = MovieInvoke::Parse(invokeRequest);
    if (!invoke.valid) {
        qDebug() << "MovieHost: not a function call:" << invokeRequest;
        return QString();
    }
    if (!m_player) {
        qDebug() << "MovieHost: no movie for" << invoke.name;
        return QString();
    }
    const QString name = invoke.name;
    if (m_study && MovieStudy::Handles(name))
        return m_study->Call(name, invoke.arguments);
    const QVariant first = invoke.arguments.value(0);
    if (name == QLatin1String("jwGetPosition"))
        return MovieInvoke::NumberReply(m_player->Position());
    if (name == QLatin1String("jwGetState"))
        return MovieInvoke::StringReply(m_player->State());
    if (name == QLatin1String("jwSeek")) {
        bool ok = false;
        const double seconds = first.toDouble(&ok);
        if (ok)
            m_player->Seek(seconds);
        else
            qDebug() << "MovieHost: jwSeek without a number";
    } else if (name == QLatin1String("jwPlay")) {
        m_player->TogglePlay();
    } else if (name == QLatin1String("jwPause")) {
        m_player->Pause();
    } else if (name == QLatin1String("jwStop")) {
        m_player->Stop();
    } else if (name == QLatin1String("jwSetNickName")) {
        m_nickName = first.toString();
        if (m_screen)
            m_screen->Watermark()->SetText(m_nickName);
    } else {
        qDebug() << "MovieHost: unknown function" << name;
    }
    return QString();
}

void MovieHost::Call(const QString &text)
{
    // Sends the text to the page as the one argument of an onClickJsFunc request.
    emit notification(ScriptCallNotification, MovieInvoke::Request(QStringLiteral("onClickJsFunc"), { text }));
}

// Connects the bar's presses to the player or to page calls, and the player's changes back to the
// bar, so the bar mirrors the player's state. Needs m_player and m_screen to exist.
void MovieHost::ConnectControls()
{
    MovieControlBar *bar = m_screen->Bar();
    connect(bar, &MovieControlBar::playPauseClicked, m_player, &MoviePlayer::TogglePlay);
    connect(bar, &MovieControlBar::stopClicked, this, [this] {
        // The page stores the position on this call: it must still be there.
        Call(QStringLiteral("js_stop"));
        m_player->Stop();
    });
    connect(bar, &MovieControlBar::previousClicked, this, [this] { Call(QStringLiteral("js_prev")); });
    connect(bar, &MovieControlBar::nextClicked, this, [this] { Call(QStringLiteral("js_next")); });
    connect(bar, &MovieControlBar::backwardClicked, this, [this] { Call(QStringLiteral("js_backward")); });
    connect(bar, &MovieControlBar::forwardClicked, this, [this] { Call(QStringLiteral("js_forward")); });
    connect(bar, &MovieControlBar::openFolderClicked, this, [this] { Call(QStringLiteral("js_openlocalFile")); });
    connect(bar, &MovieControlBar::fullScreenClicked, this, &MovieHost::ToggleFullScreen);
    connect(bar, &MovieControlBar::seekRequested, m_player, &MoviePlayer::Seek);
    connect(bar, &MovieControlBar::volumeChanged, m_player, &MoviePlayer::SetVolume);
    connect(bar, &MovieControlBar::muteClicked, this, [this] { m_player->SetMuted(!m_player->IsMuted()); });
    connect(bar, &MovieControlBar::speedChosen, this, [this](double speed) {
        m_player->SetSpeed(speed);
        // The chosen speed is also stored for the user, and ApplySpeedFromStore restores it in the
        // next movie window.
        SetUserValue(ValueNames::kMovieSpeed, speed);
    });

    connect(m_player, &MoviePlayer::stateChanged, bar,
        [bar](const QString &state) { bar->SetPlaying(state == QLatin1String("PLAYING") || state == QLatin1String("BUFFERING")); });
    connect(m_player, &MoviePlayer::positionChanged, bar, &MovieControlBar::SetPosition);
    connect(m_player, &MoviePlayer::durationChanged, bar, &MovieControlBar::SetDuration);
    connect(m_player, &MoviePlayer::volumeChanged, bar, &MovieControlBar::SetVolume);
    connect(m_player, &MoviePlayer::mutedChanged, bar, &MovieControlBar::SetMuted);
    connect(m_player, &MoviePlayer::speedChanged, bar, &MovieControlBar::SetSpeed);
    connect(m_player, &MoviePlayer::playStarted, this, [this] { Call(QStringLiteral("js_playstart")); });
    connect(m_player, &MoviePlayer::finished, this, [this] {
        // A transfer that broke off looks like the end of the file to the
        // decoder; it must not count as a lesson watched to its end.
        if (m_transferFailed) {
            qDebug() << "MovieHost: the video ended early because its transfer failed";
            m_player->Stop();
            ShowPlaybackError();
            return;
        }
        // A file cut short (an interrupted copy, a damaged download) ends
        // before the length its container gives: the student did not see the
        // rest, so it is no lesson watched to its end. The position reached
        // stays for the page to store.
        const double length = m_player->Duration();
        const double reached = m_player->Position();
        if (length > 0 && reached < length - kEndMarginSeconds) {
            qDebug() << "MovieHost: the video ended at" << reached << "s of" << length << "s; the file is cut short";
            ShowPlaybackError();
            Call(QStringLiteral("js_stop"));
            return;
        }
        Call(QStringLiteral("js_playfinished"));
    });
    connect(m_player, &MoviePlayer::stateChanged, this, &MovieHost::stateChanged);
    connect(m_player, &MoviePlayer::failed, this, &MovieHost::ShowPlaybackError);
}

// Nothing happens when no value is stored or when the value is not exactly one of
// MovieControlBar::Speeds(); the player then keeps its own speed.
void MovieHost::ApplySpeedFromStore()
{
    const QVariant stored = UserValue(ValueNames::kMovieSpeed);
    if (!stored.isValid())
        return;
    const double speed = stored.toDouble();
    if (MovieControlBar::Speeds().contains(speed)) {
        m_player->SetSpeed(speed);
        m_screen->Bar()->SetSpeed(speed);
    }
}

void MovieHost::ToggleFullScreen()
{
    if (IsFullScreen())
        LeaveFullScreen();
    else
        EnterFullScreen();
}

// Does nothing unless full screen is allowed, a screen exists and the host is not already in full
// screen. The screen widget itself moves into a new frameless top-level window and leaves
// m_window's layout. The window is not deleted on close; eventFilter turns its Close into
// LeaveFullScreen.
void MovieHost::EnterFullScreen()
{
    if (!m_fullScreenAllowed || !m_screen || IsFullScreen())
        return;
    auto *window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setObjectName(QStringLiteral("movieFullScreenWindow"));
    window->setWindowTitle(QStringLiteral("全屏播放"));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_screen);
    window->installEventFilter(this);
    m_fullScreenWindow = window;
    connect(window, &QObject::destroyed, this, &MovieHost::fullScreenWindowDestroyed);
    // Full screen on the monitor where the student watches the lesson.
    if (m_window && m_window->window()->windowHandle())
        window->setGeometry(m_window->window()->windowHandle()->screen()->geometry());
    window->showFullScreen();
    // In full screen the bar is set to auto-hide. fullScreenWindowCreated gives the page the new
    // top-level window.
    m_screen->SetControlsAutoHide(true);
    m_screen->Bar()->SetFullScreen(true);
    m_screen->Video()->setFocus();
    emit fullScreenWindowCreated(window);
    Call(QStringLiteral("js_fullscreen"));
}

// Moves the screen back into m_window's layout before hiding the full-screen window, so the screen
// is not deleted along with it. If m_window is gone, the screen stays inside and is deleted with
// that window.
void MovieHost::LeaveFullScreen()
{
    if (!IsFullScreen())
        return;
    QWidget *window = m_fullScreenWindow;
    m_fullScreenWindow.clear();
    window->removeEventFilter(this);
    if (m_screen && m_window) {
        m_window->layout()->addWidget(m_screen);
        m_screen->SetControlsAutoHide(false);
        m_screen->Bar()->SetFullScreen(false);
        m_screen->show();
    }
    window->hide();
    // Possibly inside one of the window's own events (Esc, a double-click).
    window->deleteLater();
    Call(QStringLiteral("js_normalscreen"));
}

// Acts only on the full-screen window and the video, and only while in full screen. Esc on either
// one, or a Close on the full-screen window, leaves full screen and is consumed. The Close is
// ignored, so the window and the screen inside it stay alive. All other events pass on.
bool MovieHost::eventFilter(QObject *watched, QEvent *event)
{
    const bool ours = watched == m_fullScreenWindow.data() || (m_screen && watched == m_screen->Video());
    if (ours && IsFullScreen()) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            LeaveFullScreen();
            return true;
        }
        if (watched == m_fullScreenWindow.data() && event->type() == QEvent::Close) {
            LeaveFullScreen();
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MovieHost::Release()
{
    // Raising the serial first makes pending skin polls, playerReady notices and reopen requests
    // give up.
    ++m_loadSerial;
    // The renderer goes before the core it draws for, while its context
    // (perhaps the full-screen window's) still exists.
    if (m_screen)
        m_screen->Video()->ReleaseRenderer();
    if (m_fullScreenWindow) {
        // Release runs from the page's destructor, often while the main
        // window above it is being destroyed: moving the screen back would
        // reparent into a half-destroyed widget tree. The screen goes with
        // the full-screen window instead.
        QWidget *window = m_fullScreenWindow;
        m_fullScreenWindow.clear();
        window->removeEventFilter(this);
        delete window;
    }
    // The source is removed before the player is deleted. The window, with the screen in it, goes
    // last.
    if (m_player && !m_source.isEmpty())
        m_player->Core()->RemoveSource(m_source);
    m_source.clear();
    delete m_player;
    m_player = nullptr;
    delete m_window.data();
    m_window.clear();
}
