/*
 * Plays catalogue lessons and outside files in a hosted movie window, and keeps each lesson's
 * watched position in its video row. PlayVideo first offers the lesson to StreamedPlayback and
 * otherwise looks up the downloaded file. Both paths end in playPath, which reads the resume
 * position through BeginWatch, builds the variable string, loads the movie and starts the
 * five-second save timer. The movie answers through MovieNotification and DispatchMovieCall, which
 * turn its clicks into next, previous, stop or end-of-lesson handling. Every control request goes
 * through CallPlayer, and every position write goes through SaveWatchTime together with the ranges
 * StudySession collected.
 */
#include "player/PlayerPage.h"

#include "ui_PlayerPage.h"

#include "core/AppPaths.h"
#include "core/AppValues.h"
#include "shell/MainWidgetPointer.h"
#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "net/AsynNetCommunication.h"
#include "net/HistoryList.h"
#include "player/MediaResourceHandler.h"
#include "player/MovieCall.h"
#include "player/PlayerHotKeys.h"
#include "player/PlayerListWidget.h"
#include "player/PlayerRequests.h"
#include "player/PlayerVideoQueries.h"
#include "player/StudySession.h"
#include "player/StreamedPlayback.h"
#include "player/VideoAddress.h"
#include "player/movie/MovieHost.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>

PlayerPage::PlayerPage(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::PlayerPage)
{
    RegisterPage(QStringLiteral("player"), this);
    // The host must exist before StreamedPlayback below, which receives it and connects to its
    // frame signal in its own constructor.
    m_host = new MovieHost(this);
    m_ui->setupUi(this);
    // Built hidden; showEvent shows it and places it beside the page.
    m_playList = new PlayerListWidget(this, false);
    m_playList->hide();
    // The windows are passed as a function, not a list: the movie and full-screen windows appear
    // only later, and hotKeyWindows reports whichever exist when it is called.
    m_hotKeys = new PlayerHotKeys(this, [this]() { return hotKeyWindows(); }, this);
    // Quitting, from the menu, the tray or a log-out, keeps the last seconds.
    connect(qApp, &QCoreApplication::aboutToQuit, this, &PlayerPage::saveCurrentPosition);
    m_study = new StudySession(this);
    // The three callbacks let the stream start this page's playback, show a failure where the
    // picture is, and read the player state, which stays empty until the movie reports it is
    // ready.
    m_streamed = new StreamedPlayback(
        m_host,
        [this](const QString &videoId, const QString &path) {
            // The id is set before playPath, so that BeginWatch reads this lesson's row and resume
            // position.
            m_currentVideoId = videoId;
            playPath(path);
        },
        [this](const QString &message) {
            if (!m_movieWindow)
                createMovieWindow();
            m_ui->labelLogo->hide();
            m_host->AbortVideo(message);
        },
        [this]() { return GetState(); }, this);
}

PlayerPage::~PlayerPage()
{
    delete m_hotKeys;
    m_hotKeys = nullptr;
    // This save has to come before the timer is killed below, because saveCurrentPosition writes
    // nothing once m_saveTimer is -1.
    saveCurrentPosition();
    if (m_saveTimer != -1)
        killTimer(m_saveTimer);
    m_host->Release();
}

void PlayerPage::SwitchActive()
{
}

void PlayerPage::SwitchUnActive()
{
}

void PlayerPage::PlayVideo(QString videoId)
{
    qDebug() << "PlayVideo:" << videoId;
    // Any next lesson that playQueued queued before this call is dropped when its turn comes.
    ++m_playRequests;
    // Saved while m_currentVideoId still names the previous lesson, so its position goes to its
    // own row.
    saveCurrentPosition();
    // A lesson not finished yet plays while it downloads.
    if (m_streamed->Play(videoId))
        return;
    // When the file is missing, only the warning shows: the current id is unchanged and nothing
    // new is loaded.
    const QString path = DownloadQueue::Instance()->GetVideoPath(videoId);
    if (path.isEmpty() || !FileExists(path)) {
        qDebug() << "PlayerPage: no file for" << videoId << path;
        QMessageBox::warning(this, QStringLiteral("错误"), QStringLiteral("视频文件不存在，请重新下载"), QMessageBox::Ok);
        return;
    }
    m_currentVideoId = videoId;
    playPath(path);
    // Only this path emits the signal; the streamed start and PlayFile do not.
    emit lessonStarted(videoId);
}

void PlayerPage::PlayFile(QString url)
{
    // The position of a lesson belongs to its row; a file handed over from
    // outside must not write into the row of the lesson played before it.
    ++m_playRequests;
    saveCurrentPosition();
    m_currentVideoId.clear();
    // A lesson still streaming is closed, which also clears its buffering text and downloaded-part
    // strip.
    m_streamed->Stop();
    playPath(url);
}

void PlayerPage::ShowNotice(QString text)
{
    qDebug() << "PlayerPage: notice" << text;
    if (!m_movieWindow)
        createMovieWindow();
    m_ui->labelLogo->hide();
    // Stop saves the position while the id is still set; the id is cleared only after that.
    Stop();
    // With no timer, neither timerEvent nor saveCurrentPosition writes anything until the next
    // play starts one.
    if (m_saveTimer != -1) {
        killTimer(m_saveTimer);
        m_saveTimer = -1;
    }
    m_currentVideoId.clear();
    // With the flag false, GetState returns empty and Pause does nothing.
    m_playerReady = false;
    m_host->ShowNotice(text);
}

void PlayerPage::playPath(const QString &path)
{
    qDebug() << "PlayFile:" << path;
    if (!m_movieWindow)
        createMovieWindow();
    m_ui->labelLogo->hide();

    // A file with no lesson id always starts at 1, since BeginWatch is skipped for it.
    m_startPosition = 1;
    if (!m_currentVideoId.isEmpty()) {
        BeginWatch();
        // Restart rule. With a duration of 600, a stored 580 gives 570 < 580, so playback restarts
        // at 1, while a stored 500 resumes at 500. With a duration of 0, every start becomes 1.
        if (m_duration - kRestartMargin < m_startPosition)
            m_startPosition = 1;
    }

    // The start position reaches the movie only through this string.
    m_flashVars = buildFlashVars(path);
    qDebug() << "PlayerPage: flash-vars" << m_flashVars;

    if (m_saveTimer != -1)
        killTimer(m_saveTimer);
    // The old timer is killed first, so each play has exactly one save timer.
    m_saveTimer = startTimer(kSaveIntervalMs);

    m_host->PutFlashVars(m_flashVars);
    QFile movie(QString(MovieHost::MovieResource));
    // If the resource does not open, the movie is not reloaded and the study session is not begun.
    if (!movie.open(QIODevice::ReadOnly)) {
        qDebug() << "PlayerPage: the movie resource does not open" << movie.fileName();
        return;
    }
    // The flag stays false until the movie's PlayerReady call arrives in DispatchMovieCall.
    m_playerReady = false;
    if (!m_host->LoadMovie(movie.readAll()))
        qDebug() << "PlayerPage: the movie did not load";
    // The id is empty for an outside file.
    m_study->Begin(m_currentVideoId, m_duration);
}

void PlayerPage::createMovieWindow()
{
    // The window is created lazily, at the first play or notice, at the page's size; resizeEvent
    // then keeps it covering the page.
    m_movieWindow = m_host->CreateMovieWindow(this, size());
    m_host->EnableFullScreen(true);
    m_host->SetBackgroundColor(Qt::black);
    m_host->SetResourceHandler(&MediaResourceHandler::LoadResource);
    connect(m_host, &MovieHost::notification, this, &PlayerPage::MovieNotification);
    // Paused from the movie's own bar: the page hears of it only this way.
    connect(m_host, &MovieHost::stateChanged, this, [this](const QString &state) {
        if (state == QLatin1String("PAUSED"))
            saveCurrentPosition();
    });
    // The full-screen window is tracked so that hot keys reach it and the play list is left where
    // it is.
    connect(m_host, &MovieHost::fullScreenWindowCreated, this,
            [this](QWidget *window) { fullScreenChanged(true, window); });
    connect(m_host, &MovieHost::fullScreenWindowDestroyed, this,
            [this]() { fullScreenChanged(false, nullptr); });
}

QString PlayerPage::buildFlashVars(const QString &path) const
{
    const QList<QPair<QString, QString>> variables = {
        {QStringLiteral("skin"), QStringLiteral("http://skin.swf")},
        {QStringLiteral("allowFullScreen"), QStringLiteral("true")},
        {QStringLiteral("autostart"), QStringLiteral("true")},
        {QStringLiteral("flashplayer"), QStringLiteral("FLVPlayer.swf")},
        {QStringLiteral("seektype"), QStringLiteral("full")},
        {QString(MovieHost::StartPositionVar), QString::number(m_startPosition)},
        // The name comes from the school's reply: an "&" or "=" in it would
        // end the variable or make up new ones.
        {QStringLiteral("nickname"),
         QString::fromLatin1(QUrl::toPercentEncoding(AppValue(ValueNames::kUserPhone).toString()))},
        {QStringLiteral("seekheader"), QStringLiteral("false")},
        {QStringLiteral("file"), VideoAddress::ForPath(path)},
    };
    QStringList parts;
    for (const auto &variable : variables)
        parts << variable.first + QLatin1Char('=') + variable.second;
    return parts.join(QLatin1Char('&'));
}

void PlayerPage::BeginWatch()
{
    QVariantMap row;
    // If zero rows or several rows come back, m_startPosition stays 1 and m_duration keeps its
    // previous value.
    if (!PlayerVideoQueries::WatchRow(m_currentVideoId, &row)) {
        qDebug() << "PlayerPage: no row to watch for" << m_currentVideoId;
        return;
    }
    QVariantMap update;
    const int playtime = row.value(QStringLiteral("playtime")).toInt();
    // A playtime of 0 means the lesson was never started: the row gets 1, and playback starts at
    // 1.
    if (playtime == 0) {
        update.insert(QStringLiteral("playtime"), 1);
        m_startPosition = 1;
    } else {
        m_startPosition = playtime;
    }
    m_duration = row.value(QStringLiteral("videotime")).toInt();
    update.insert(QStringLiteral("watchtime"), QDateTime::currentDateTime());
    // The row is marked as not uploaded, and uploadRecords is then asked to send the next record.
    update.insert(QStringLiteral("uploaded"), false);
    UpdateVideo(m_currentVideoId, update, false);
    // The history entry and the play list are refreshed so that they show this lesson as current.
    RefreshHistoryEntry(m_currentVideoId);
    uploadRecords();
    refreshPlayList();
}

void PlayerPage::refreshPlayList()
{
    QObject *list = FindPage(QStringLiteral("playerlist"));
    if (!list)
        return;
    // If no "playerlist" page is registered, nothing happens. The calls are queued, so the list
    // updates after the current call returns.
    QMetaObject::invokeMethod(list, "SetCurrentVideoId", Qt::QueuedConnection, Q_ARG(QString, m_currentVideoId));
    QMetaObject::invokeMethod(list, "RefreshList", Qt::QueuedConnection);
}

void PlayerPage::uploadRecords()
{
    AsynNetCommunication::Instance()->UploadNextRecord();
}

QString PlayerPage::CallPlayer(const QString &request)
{
    // Before the first movie window exists, every request returns empty, which ParsePosition reads
    // as 0 and ParseState as an empty state.
    if (!m_movieWindow) {
        qDebug() << "PlayerPage: no movie yet for" << request;
        return QString();
    }
    return m_host->CallFunction(request);
}

int PlayerPage::GetPosition()
{
    return PlayerRequests::ParsePosition(CallPlayer(PlayerRequests::Position()));
}

QString PlayerPage::GetState()
{
    // The movie is not asked for its state before it reports PlayerReady.
    if (!m_playerReady)
        return QString();
    return PlayerRequests::ParseState(CallPlayer(PlayerRequests::State()));
}

void PlayerPage::Seek(int seconds)
{
    // SaveWatchTime treats 0 as "no position" and writes nothing, so a seek to the very start is
    // sent and stored as 1.
    const int target = seconds == 0 ? 1 : seconds;
    CallPlayer(PlayerRequests::Seek(target));
    SaveWatchTime(target);
}

void PlayerPage::PlayForward(int second)
{
    // The target may pass the lesson's end; SaveWatchTime caps the value it stores at m_duration.
    Seek(GetPosition() + second);
}

void PlayerPage::PlayBackward(int second)
{
    // From position 20, going back 30 gives max(0, -10) = 0, which Seek turns into 1.
    Seek(qMax(0, GetPosition() - second));
}

void PlayerPage::Play()
{
    const int position = GetPosition();
    // A position of 0, meaning no movie or no number, is not saved.
    if (position > 0)
        SaveWatchTime(position);
    CallPlayer(PlayerRequests::Play());
}

void PlayerPage::Stop()
{
    const int position = GetPosition();
    if (position > 0)
        SaveWatchTime(position);
    CallPlayer(PlayerRequests::Stop());
}

void PlayerPage::Pause()
{
    // Only a playing movie is paused, and its position is saved first.
    if (m_playerReady && GetState() == QLatin1String("PLAYING")) {
        saveCurrentPosition();
        CallPlayer(PlayerRequests::Pause());
    }
}

void PlayerPage::SetNickName(QString nickName)
{
    CallPlayer(PlayerRequests::NickName(nickName));
}

void PlayerPage::StartSeek()
{
    // The same restart rule as in playPath. The call is queued, so Seek runs after this call
    // returns.
    const int target = m_duration - kRestartMargin < m_startPosition ? 1 : m_startPosition;
    QMetaObject::invokeMethod(this, "Seek", Qt::QueuedConnection, Q_ARG(int, target));
}

void PlayerPage::SaveWatchTime(int pos)
{
    // The seconds really played are kept with every position save, in the
    // same write as the place when both belong to the same lesson.
    CoverageRanges played = m_study->TakePlayed();
    // Ranges with no position to join, with no lesson, or belonging to another lesson are stored
    // on their own and left out of the position write.
    if (pos == 0 || m_currentVideoId.isEmpty() || m_study->VideoId() != m_currentVideoId) {
        m_study->StorePlayed(played);
        played = CoverageRanges();
    }
    if (pos == 0 || m_currentVideoId.isEmpty())
        return;
    // A jump forward near the end asks for a place beyond the lesson.
    if (m_duration > 0 && pos > m_duration)
        pos = m_duration;
    // For example, with a duration of 600, a jump to 615 is stored as 600.
    PlayerVideoQueries::SavePosition(m_currentVideoId, pos, played);
    qDebug() << "SaveWatchTime:" << pos;
}

void PlayerPage::saveCurrentPosition()
{
    // No timer: nothing is being watched, or the lesson already counted as
    // watched to its end.
    if (m_saveTimer == -1 || m_currentVideoId.isEmpty() || !m_movieWindow)
        return;
    // Zero means there is no position, so nothing is saved.
    const int position = GetPosition();
    if (position > 0)
        SaveWatchTime(position);
}

void PlayerPage::lessonEnded()
{
    // The movie ends where its file ends; a file cut short ends before the
    // lesson does, and only the part really shown counts.
    const int reached = GetPosition();
    // With a duration of 600 and kFinishMargin 2, an end reached at 597 is below 598 and is stored
    // as 597; an end at 598 or later counts as finished.
    if (m_duration > 0 && reached < m_duration - kFinishMargin) {
        qDebug() << "PlayerPage: the video ended at" << reached << "s of" << m_duration
                 << "s; it counts as watched that far";
        SaveWatchTime(reached);
        uploadRecords();
        return;
    }
    // NextVideo only queues the next lesson, so it starts after this function has saved and
    // uploaded.
    NextVideo(m_currentVideoId);
    // Killing the timer stops later saves through saveCurrentPosition from overwriting the end
    // position with a smaller one.
    if (m_saveTimer != -1) {
        killTimer(m_saveTimer);
        m_saveTimer = -1;
    }
    // The finished lesson counts as watched to its end.
    SaveWatchTime(m_duration > 0 ? m_duration : reached);
    uploadRecords();
}

void PlayerPage::timerEvent(QTimerEvent *event)
{
    // Timers other than the save timer go to the base class.
    if (event->timerId() != m_saveTimer) {
        QWidget::timerEvent(event);
        return;
    }
    const int position = GetPosition();
    if (position > 0)
        SaveWatchTime(position);
}

void PlayerPage::NextVideo(const QString &videoId)
{
    playQueued(PlayerVideoQueries::NextInClass(videoId));
}

void PlayerPage::PreviousVideo(const QString &videoId)
{
    playQueued(PlayerVideoQueries::PreviousInClass(videoId));
}

void PlayerPage::playQueued(const QString &videoId)
{
    if (videoId.isEmpty())
        return;
    // Example: a lesson end queues the next lesson with asked = 5. If the student picks a lesson
    // first, m_playRequests becomes 6 and the queued play is dropped.
    const quint64 asked = m_playRequests;
    QTimer::singleShot(0, this, [this, videoId, asked]() {
        if (asked != m_playRequests) {
            qDebug() << "PlayerPage: a newer play replaced the queued" << videoId;
            return;
        }
        PlayVideo(videoId);
    });
}

void PlayerPage::MovieNotification(int code, const QString &request)
{
    // Notification codes other than script calls are ignored.
    if (code != MovieHost::ScriptCallNotification)
        return;
    qDebug() << "PlayerPage: movie call" << request;
    DispatchMovieCall(request);
}

void PlayerPage::DispatchMovieCall(const QString &request)
{
    const MovieCall call = MovieCall::Parse(request);
    // Once this arrives, GetState and Pause start asking the movie.
    if (call.kind == MovieCall::Kind::PlayerReady) {
        m_playerReady = true;
        return;
    }
    if (call.kind != MovieCall::Kind::Click)
        return;
    const QString &what = call.argument;
    // Both clicks save and move on directly, without the margin check that "js_playfinished" goes
    // through in lessonEnded.
    if (what == QLatin1String("js_next") || what == QLatin1String("js_finished")) {
        saveCurrentPosition();
        NextVideo(m_currentVideoId);
    } else if (what == QLatin1String("js_prev")) {
        saveCurrentPosition();
        PreviousVideo(m_currentVideoId);
    } else if (what == QLatin1String("js_openlocalfile")) {
        const QString folder = AppValue(ValueNames::kCachePath).toString();
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            qDebug() << "PlayerPage: the download folder does not open" << folder;
    } else if (what == QLatin1String("js_stop")) {
        saveCurrentPosition();
        uploadRecords();
    } else if (what == QLatin1String("js_forward")) {
        // Queued: PlayForward runs from the event loop after this dispatch returns, 30 seconds per
        // click.
        QMetaObject::invokeMethod(this, "PlayForward", Qt::QueuedConnection, Q_ARG(int, 30));
    } else if (what == QLatin1String("js_backward")) {
        QMetaObject::invokeMethod(this, "PlayBackward", Qt::QueuedConnection, Q_ARG(int, 30));
    } else if (what == QLatin1String("js_playfinished")) {
        lessonEnded();
    } else {
        // Any other click is passed to the study session.
        m_study->HandleClick(what);
    }
}

void PlayerPage::AddNote()
{
    m_study->AddNote();
}

void PlayerPage::SetLoopA()
{
    m_study->SetLoopA();
}

void PlayerPage::SetLoopB()
{
    m_study->SetLoopB();
}

void PlayerPage::fullScreenChanged(bool fullScreen, QWidget *window)
{
    m_fullScreen = fullScreen;
    m_fullScreenWindow = window;
    // On each switch, the list is told the current lesson again and refreshed.
    if (m_playList) {
        QMetaObject::invokeMethod(m_playList, "SetCurrentVideoId", Qt::QueuedConnection,
                                  Q_ARG(QString, m_currentVideoId));
        QMetaObject::invokeMethod(m_playList, "RefreshList", Qt::QueuedConnection);
    }
}

QList<QWidget *> PlayerPage::hotKeyWindows() const
{
    // The page is always first; the other windows are added only while they exist, and the
    // QPointer clears once the full-screen window is destroyed.
    QList<QWidget *> windows{const_cast<PlayerPage *>(this)};
    if (m_playList)
        windows << m_playList.data();
    if (m_movieWindow)
        windows << m_movieWindow;
    if (m_movieWindow && m_host->InnerWindow())
        windows << m_host->InnerWindow();
    if (m_fullScreenWindow)
        windows << m_fullScreenWindow.data();
    return windows;
}

void PlayerPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // In full screen, the play list is not moved.
    if (!m_fullScreen && m_playList)
        m_playList->Reposition();
    if (m_movieWindow) {
        // The movie window is kept covering the whole page.
        m_movieWindow->setGeometry(0, 0, width(), height());
        m_movieWindow->update();
    }
}

void PlayerPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_playList) {
        m_playList->show();
        m_playList->Reposition();
    }
}

void PlayerPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the page (another page, the tray, a minimised window).
    saveCurrentPosition();
    // In full screen, the play list stays visible.
    if (!m_fullScreen && m_playList)
        m_playList->hide();
}

void PlayerPage::closeEvent(QCloseEvent *event)
{
    if (m_playList)
        m_playList->close();
    event->accept();
}

bool PlayerPage::eventFilter(QObject *watched, QEvent *event)
{
    // Returning false lets the main window handle its move as usual.
    if (watched == MainWidgetInstance() && event->type() == QEvent::Move && m_playList && !m_fullScreen)
        m_playList->Reposition();
    return false;
}
