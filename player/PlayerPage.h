#pragma once

#include "player/PlayerListWidget.h"

#include <QPointer>
#include <QScopedPointer>
#include <QString>
#include <QWidget>

class MovieHost;
class PlayerHotKeys;
class StudySession;
class StreamedPlayback;

namespace Ui {
class PlayerPage;
}

// The page that plays lesson videos: it runs the movie in a window of its
// own, feeds it the video through the resource handler, drives it with
// "<invoke>" requests, answers the calls it makes back (next, previous,
// finished, skip), stores the watched position every five seconds and
// resumes from it, and keeps the floating play list beside it.
class PlayerPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlayerPage(QWidget *parent = nullptr);
    ~PlayerPage() override;

    static constexpr int kSaveIntervalMs = 5000;
    // A video stopped within this many seconds of its end starts again.
    static constexpr int kRestartMargin = 30;
    // A play that ends this many seconds or less before the lesson's length
    // counts as watched to its end.
    static constexpr int kFinishMargin = 2;

    Q_INVOKABLE void SwitchActive();
    Q_INVOKABLE void SwitchUnActive();
    // A file from the command line or a second start: no lesson of the
    // catalogue, so it plays from the start and stores no position.
    Q_INVOKABLE void PlayFile(QString url);
    // Why a file handed to the client cannot be played, shown where the
    // picture was (the video playing until then stops).
    Q_INVOKABLE void ShowNotice(QString text);
    Q_INVOKABLE void PlayVideo(QString videoId);
    Q_INVOKABLE void PlayForward(int second);
    Q_INVOKABLE void PlayBackward(int second);
    Q_INVOKABLE void Stop();
    Q_INVOKABLE void Play();
    Q_INVOKABLE void Pause();
    Q_INVOKABLE void SetNickName(QString nickName);
    Q_INVOKABLE void Seek(int seconds);
    Q_INVOKABLE void StartSeek();
    Q_INVOKABLE void SaveWatchTime(int pos);
    Q_INVOKABLE QString GetState();
    // The study tools' hot keys.
    Q_INVOKABLE void AddNote();
    Q_INVOKABLE void SetLoopA();
    Q_INVOKABLE void SetLoopB();

    // What the page knows about the playback (for the windows around it and tests).
    QString CurrentVideoId() const { return m_currentVideoId; }
    int StartPosition() const { return m_startPosition; }
    int Duration() const { return m_duration; }
    bool IsPlayerReady() const { return m_playerReady; }
    bool IsFullScreen() const { return m_fullScreen; }
    int SaveTimerId() const { return m_saveTimer; }
    QString FlashVars() const { return m_flashVars; }
    MovieHost *Host() const { return m_host; }
    PlayerListWidget *PlayList() const { return m_playList; }
    StudySession *Study() const { return m_study; }
    int GetPosition();

    // A call the movie made, as its "<invoke>" text.
    void DispatchMovieCall(const QString &request);

signals:
    // A lesson of the catalogue began to play (files from outside do not count).
    void lessonStarted(const QString &videoId);

protected:
    void timerEvent(QTimerEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void playPath(const QString &path);
    void createMovieWindow();
    QString buildFlashVars(const QString &path) const;
    QString CallPlayer(const QString &request);
    void BeginWatch();
    void NextVideo(const QString &videoId);
    void PreviousVideo(const QString &videoId);
    void playQueued(const QString &videoId);
    void MovieNotification(int code, const QString &request);
    void fullScreenChanged(bool fullScreen, QWidget *window);
    void refreshPlayList();
    void uploadRecords();
    // Stores where the current lesson is, while one is being watched.
    void saveCurrentPosition();
    void lessonEnded();
    QList<QWidget *> hotKeyWindows() const;

    QScopedPointer<Ui::PlayerPage> m_ui;
    MovieHost *m_host = nullptr;
    QWidget *m_movieWindow = nullptr;
    QPointer<QWidget> m_fullScreenWindow;
    QPointer<PlayerListWidget> m_playList;
    PlayerHotKeys *m_hotKeys = nullptr;
    StudySession *m_study = nullptr;
    StreamedPlayback *m_streamed = nullptr;
    QString m_currentVideoId;
    QString m_flashVars;
    bool m_fullScreen = false;
    int m_startPosition = 1;
    int m_saveTimer = -1;
    int m_duration = 0;
    // Counts play requests: a next lesson queued when one ended gives way to
    // any play the student asked for in the meantime.
    quint64 m_playRequests = 0;
    bool m_playerReady = false;
};
