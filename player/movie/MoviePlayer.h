#pragma once

#include <QObject>
#include <QString>

class MpvCore;

// The movie's playback: what mpv is doing, kept as the page asks about it
// (state names, a position that already reflects a seek just asked for).
class MoviePlayer : public QObject
{
    Q_OBJECT
public:
    explicit MoviePlayer(QObject *parent = nullptr);
    ~MoviePlayer() override;

    MpvCore *Core() const { return m_core; }
    bool IsValid() const;

    void Load(const QString &address, double startSeconds, bool autostart);
    // Drops the current video without an error: nothing plays afterwards.
    void Unload();
    void Seek(double seconds);
    void TogglePlay();
    void Play();
    void Pause();
    void Stop();
    void SetVolume(int volume);
    void SetMuted(bool muted);
    void SetSpeed(double speed);
    void SetReadAheadSeconds(int seconds);
    void SetBackground(const QString &colour);

    // "PLAYING", "PAUSED", "BUFFERING" or "IDLE".
    QString State() const;
    double Position() const;
    double Duration() const { return m_duration; }
    bool IsPlaying() const { return State() == QLatin1String("PLAYING"); }
    int Volume() const { return m_volume; }
    bool IsMuted() const { return m_muted; }
    double Speed() const { return m_speed; }

signals:
    void stateChanged(const QString &state);
    void positionChanged(double seconds);
    void durationChanged(double seconds);
    void volumeChanged(int volume);
    void mutedChanged(bool muted);
    void speedChanged(double speed);
    // The first moment of playback after a load.
    void playStarted();
    // The end of the video was reached.
    void finished();
    void failed(const QString &error);
    // A seek (or the start of a video) has landed.
    void seekLanded();

private:
    void OnLoadAnswered(quint64 tag, qint64 entry);
    void ClaimEntry(qint64 entry);
    void OnFileStarted(qint64 entry);
    void OnFileLoaded();
    void OnFileEnded(qint64 entry, bool broken, const QString &error);
    void OnRestart();
    void OnProperty(const QString &name, const QVariant &value);
    void CheckPlayStarted();
    void ReportState();

    MpvCore *m_core;
    QString m_address;
    // mpv keeps loading and ending files it was told to replace, and tells
    // of them after the next load was sent: only the playlist entry the last
    // loadfile made is ours. Until its start is seen, m_entry stays -1.
    qint64 m_entry = -1;
    quint64 m_loadTag = 0;
    qint64 m_wantedEntry = -1; // -1: not known yet; 0: take the next start
    qint64 m_lastStarted = -1;
    bool m_lastStartedLoaded = false;
    bool m_active = false;
    bool m_fileLoaded = false;
    double m_pendingSeek = -1;
    bool m_waitingRestart = false;
    bool m_pause = false;
    bool m_pausedForCache = false;
    bool m_eof = false;
    bool m_playStartSent = false;
    bool m_finishedSent = false;
    double m_position = 0;
    double m_seekTarget = -1;
    double m_duration = 0;
    int m_volume = 100;
    bool m_muted = false;
    double m_speed = 1.0;
    QString m_reportedState;
};
