#pragma once

#include "player/movie/MovieStream.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QPair>
#include <QVector>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class MovieControlBar;
class MoviePipe;
class MoviePlayer;
class MovieScreen;
class MovieStudy;
class QWidget;
struct MovieDefinition;

// The player control the player page drives: a movie window inside the page,
// a movie loaded from bytes and started with its flash-vars, functions called
// with ExternalInterface <invoke> requests, and the movie's own calls reported
// through `notification`. The movie reads every resource (its skin, the video)
// through the one resource handler; it never opens a file itself.
class MovieHost : public QObject
{
    Q_OBJECT
public:
    enum class ResourceResult { Done, Failed, Asynchronous };
    // Called on the GUI thread. Done: everything was written before returning.
    // Asynchronous: a worker keeps writing into the stream on its own thread.
    using ResourceHandler = std::function<ResourceResult(const QString &address, const MovieStreamPtr &stream)>;

    // The notification code of a call the movie makes; its text is the call's
    // <invoke> request.
    static constexpr int ScriptCallNotification = 0x13FA;
    // The embedded movie and skin the page loads and serves.
    static constexpr const char *MovieResource = ":/movie/player.movie";
    static constexpr const char *SkinResource = ":/movie/skin.qss";
    static constexpr const char *SkinAddress = "http://skin.swf";
    // The flash-var that carries the start of playback in whole seconds.
    static constexpr const char *StartPositionVar = "starttime";
    // Shown in the movie area when the video cannot be read or decoded.
    static QString PlaybackErrorText();

    explicit MovieHost(QObject *parent = nullptr);
    ~MovieHost() override;

    QWidget *CreateMovieWindow(QWidget *parent, const QSize &size);
    QWidget *MovieWindow() const;
    QWidget *InnerWindow() const;
    // The top-level window of full screen, while it exists.
    QWidget *FullScreenWindow() const;
    void EnableFullScreen(bool enable);
    void SetBackgroundColor(const QColor &colour);
    void SetResourceHandler(ResourceHandler handler);
    void PutFlashVars(const QString &flashVars);
    bool LoadMovie(const QByteArray &movieBytes);
    QString CallFunction(const QString &invokeRequest);
    void Release();

    void EnterFullScreen();
    void LeaveFullScreen();
    bool IsFullScreen() const { return !m_fullScreenWindow.isNull(); }
    // Ends the video with `message` in the movie area (a download that
    // failed under it): the end that follows is no lesson watched to its end.
    void AbortVideo(const QString &message);
    // A lesson still downloading: what the student waits for (empty: no
    // wait) and which parts of it are on disk (empty: the strip goes).
    void ShowBuffering(const QString &text);
    QString Buffering() const;
    void SetDownloadedParts(const QVector<QPair<double, double>> &parts);
    // The text the movie shows over the picture, empty when none.
    QString Message() const;
    // Ends the video (its transfers with it) and shows the text instead of
    // the picture, for a file that cannot be played at all.
    void ShowNotice(const QString &text);
    bool IsPictureCovered() const;
    QString NickName() const { return m_nickName; }

signals:
    void notification(int code, const QString &request);
    void fullScreenWindowCreated(QWidget *window);
    void fullScreenWindowDestroyed();
    // A new video frame reached the screen.
    void videoFrameShown();
    // "PLAYING", "PAUSED", "BUFFERING" or "IDLE", as jwGetState answers.
    void stateChanged(const QString &state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<MoviePipe> OpenTransfer(const QString &address);
    void LoadSkin();
    void ApplySkin(const QByteArray &skin);
    void StartVideo(double startSeconds, bool autostart);
    void Call(const QString &text);
    void ConnectControls();
    void ShowPlaybackError();
    void ToggleFullScreen();
    void ApplySpeedFromStore();

    ResourceHandler m_handler;
    QHash<QString, QString> m_flashVars;
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_fullScreenWindow;
    QPointer<MovieScreen> m_screen;
    QPointer<MovieStudy> m_study;
    MoviePlayer *m_player = nullptr;
    std::unique_ptr<MovieDefinition> m_definition;
    QString m_source;
    QString m_fileAddress;
    QString m_nickName;
    QColor m_background = Qt::black;
    bool m_fullScreenAllowed = false;
    bool m_transferFailed = false;
    QString m_abortMessage;
    int m_loadSerial = 0;
};
