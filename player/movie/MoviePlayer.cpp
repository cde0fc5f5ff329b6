/*
 * Wraps an MpvCore and turns its asynchronous events into one playback state for the page. Load
 * sends a tagged loadfile, and OnLoadAnswered and OnFileStarted together claim the entry of this
 * load, so events from a replaced file are dropped. A seek asked before the file is open waits in
 * m_pendingSeek until OnFileLoaded, and m_seekTarget takes the place of the position until the
 * restart lands. Each change ends in ReportState, which emits stateChanged only when the text of
 * State differs from the last one sent.
 */
#include "player/movie/MoviePlayer.h"

#include "player/movie/MpvCore.h"

#include <QDebug>

MoviePlayer::MoviePlayer(QObject *parent)
    : QObject(parent)
    , m_core(new MpvCore(this))
{
    connect(m_core, &MpvCore::fileStarted, this, &MoviePlayer::OnFileStarted);
    connect(m_core, &MpvCore::fileEnded, this, &MoviePlayer::OnFileEnded);
    connect(m_core, &MpvCore::playbackRestarted, this, &MoviePlayer::OnRestart);
    connect(m_core, &MpvCore::fileLoaded, this, &MoviePlayer::OnFileLoaded);
    connect(m_core, &MpvCore::propertyChanged, this, &MoviePlayer::OnProperty);
    connect(m_core, &MpvCore::loadAnswered, this, &MoviePlayer::OnLoadAnswered);
}

MoviePlayer::~MoviePlayer() = default;

bool MoviePlayer::IsValid() const
{
    return m_core->IsValid();
}

void MoviePlayer::Load(const QString &address, double startSeconds, bool autostart)
{
    m_address = address;
    m_entry = -1;
    m_wantedEntry = -1;
    m_active = true;
    m_fileLoaded = false;
    m_pendingSeek = -1;
    m_waitingRestart = true;
    m_eof = false;
    m_playStartSent = false;
    m_finishedSent = false;
    m_position = startSeconds > 0 ? startSeconds : 0;
    m_seekTarget = -1;
    m_duration = 0;
    m_pause = !autostart;
    emit durationChanged(0);
    emit positionChanged(m_position);
    // Set before loadfile, so a file loaded without autostart opens already paused.
    m_core->SetProperty(QStringLiteral("pause"), autostart ? QStringLiteral("no") : QStringLiteral("yes"));
    QStringList command { QStringLiteral("loadfile"), address, QStringLiteral("replace") };
    // A start of 12.5 adds start=12.500.
    if (m_position > 0)
        command << QStringLiteral("start=%1").arg(m_position, 0, 'f', 3);
    // The tag lets OnLoadAnswered ignore answers to earlier loads.
    m_loadTag = m_core->LoadFileCommand(command);
    ReportState();
}

void MoviePlayer::Unload()
{
    m_active = false;
    // Clearing the address keeps later Seek or Play calls from reloading; Stop keeps it.
    m_address.clear();
    m_core->Command({ QStringLiteral("stop") });
    ReportState();
}

void MoviePlayer::Seek(double seconds)
{
    if (seconds < 0)
        seconds = 0;
    if (!m_active) {
        // A stopped or ended player reloads the file at the wanted second and plays it.
        if (!m_address.isEmpty())
            Load(m_address, seconds, true);
        return;
    }
    // With a duration of 60, a seek to 75 goes to 60.
    if (m_duration > 0 && seconds > m_duration)
        seconds = m_duration;
    m_seekTarget = seconds;
    m_waitingRestart = true;
    m_eof = false;
    m_finishedSent = false;
    // mpv refuses a seek while the file is still opening; it is sent once the
    // file is there.
    if (!m_fileLoaded)
        m_pendingSeek = seconds;
    else
        m_core->Command({ QStringLiteral("seek"), QString::number(seconds, 'f', 3), QStringLiteral("absolute+exact") });
    // The target is reported now. Position answers it, and time-pos reports stay silent until
    // OnRestart clears it.
    emit positionChanged(seconds);
    ReportState();
}

void MoviePlayer::TogglePlay()
{
    // When inactive or ended, the toggle always plays; Play then reloads the file or rewinds to 0.
    if (!m_active || m_eof) {
        Play();
        return;
    }
    if (m_pause)
        Play();
    else
        Pause();
}

void MoviePlayer::Play()
{
    if (!m_active) {
        if (!m_address.isEmpty())
            Load(m_address, 0, true);
        return;
    }
    if (m_eof)
        Seek(0);
    m_pause = false;
    m_core->SetProperty(QStringLiteral("pause"), QStringLiteral("no"));
    ReportState();
}

void MoviePlayer::Pause()
{
    if (!m_active)
        return;
    m_pause = true;
    m_core->SetProperty(QStringLiteral("pause"), QStringLiteral("yes"));
    ReportState();
}

void MoviePlayer::Stop()
{
    if (!m_active)
        return;
    m_active = false;
    m_seekTarget = -1;
    m_position = 0;
    m_core->Command({ QStringLiteral("stop") });
    emit positionChanged(0);
    ReportState();
}

void MoviePlayer::SetVolume(int volume)
{
    m_volume = qBound(0, volume, 100);
    m_core->SetProperty(QStringLiteral("volume"), QString::number(m_volume));
}

void MoviePlayer::SetMuted(bool muted)
{
    m_muted = muted;
    m_core->SetProperty(QStringLiteral("mute"), muted ? QStringLiteral("yes") : QStringLiteral("no"));
}

void MoviePlayer::SetSpeed(double speed)
{
    // Kept between 0.25 and 4 and sent with two decimals, so 1.333 goes out as 1.33.
    m_speed = qBound(0.25, speed, 4.0);
    m_core->SetProperty(QStringLiteral("speed"), QString::number(m_speed, 'f', 2));
}

void MoviePlayer::SetReadAheadSeconds(int seconds)
{
    m_core->SetProperty(QStringLiteral("cache-secs"), QString::number(qMax(1, seconds)));
    m_core->SetProperty(QStringLiteral("demuxer-readahead-secs"), QString::number(qMax(1, seconds)));
}

void MoviePlayer::SetBackground(const QString &colour)
{
    m_core->SetProperty(QStringLiteral("background"), colour);
}

QString MoviePlayer::State() const
{
    // The order of the checks sets precedence: an ended file is IDLE even if paused, and a paused
    // one is PAUSED even while it waits for data.
    if (!m_active || m_eof)
        return QStringLiteral("IDLE");
    if (m_pause)
        return QStringLiteral("PAUSED");
    if (m_waitingRestart || m_pausedForCache)
        return QStringLiteral("BUFFERING");
    return QStringLiteral("PLAYING");
}

double MoviePlayer::Position() const
{
    if (!m_active)
        return 0;
    return m_seekTarget >= 0 ? m_seekTarget : m_position;
}

void MoviePlayer::OnLoadAnswered(quint64 tag, qint64 entry)
{
    if (tag != m_loadTag || !m_active)
        return;
    // A negative entry counts as a failed load: the player turns inactive and emits failed.
    if (entry < 0) {
        qDebug() << "Movie: the video could not be loaded";
        m_active = false;
        m_waitingRestart = false;
        ReportState();
        emit failed(QStringLiteral("loading failed"));
        return;
    }
    m_wantedEntry = entry;
    // The start usually follows the answer; should it have come first, it is
    // taken now.
    if (entry > 0 && m_entry < 0 && m_lastStarted == entry)
        ClaimEntry(entry);
}

void MoviePlayer::ClaimEntry(qint64 entry)
{
    m_entry = entry;
    // If that file also finished loading before it was claimed, its load step is replayed, so a
    // pending seek goes out.
    if (m_lastStartedLoaded)
        OnFileLoaded();
}

void MoviePlayer::OnFileStarted(qint64 entry)
{
    m_lastStarted = entry;
    m_lastStartedLoaded = false;
    if (!m_active || m_entry >= 0)
        return;
    // A wanted entry of 0 lets the next start be claimed whatever its number. Any other start
    // belongs to a replaced file.
    if (entry == m_wantedEntry || m_wantedEntry == 0)
        ClaimEntry(entry);
    else
        qDebug() << "Movie: start of a replaced file ignored, entry" << entry;
}

void MoviePlayer::OnFileLoaded()
{
    if (m_entry < 0) {
        // While no entry is claimed, the load is only remembered for ClaimEntry, and only when a
        // start was seen.
        m_lastStartedLoaded = m_lastStarted >= 0;
        return;
    }
    if (!m_active)
        return;
    m_fileLoaded = true;
    if (m_pendingSeek >= 0) {
        const double seconds = m_pendingSeek;
        m_pendingSeek = -1;
        m_core->Command({ QStringLiteral("seek"), QString::number(seconds, 'f', 3), QStringLiteral("absolute+exact") });
    }
}

void MoviePlayer::OnFileEnded(qint64 entry, bool broken, const QString &error)
{
    if (entry != m_entry || m_entry < 0)
        return;
    m_entry = -1;
    m_fileLoaded = false;
    m_pendingSeek = -1;
    const bool wasActive = m_active;
    m_active = false;
    m_waitingRestart = false;
    ReportState();
    // Stop and Unload have already made the player inactive, so only a broken end of a file that
    // is still active reports failed.
    if (broken && wasActive)
        emit failed(error);
}

void MoviePlayer::OnRestart()
{
    // Before this load's file started, a restart is the replaced file's.
    if (!m_active || m_entry < 0 || m_pendingSeek >= 0)
        return;
    m_waitingRestart = false;
    // Clearing the target lets time-pos reports reach positionChanged again.
    m_seekTarget = -1;
    emit seekLanded();
    CheckPlayStarted();
    ReportState();
}

void MoviePlayer::CheckPlayStarted()
{
    // Emitted once per load, when the file is unpaused and its first restart has landed.
    if (m_active && !m_pause && !m_waitingRestart && !m_playStartSent) {
        m_playStartSent = true;
        emit playStarted();
    }
}

void MoviePlayer::OnProperty(const QString &name, const QVariant &value)
{
    if (name == QLatin1String("time-pos")) {
        if (value.isValid() && m_active && m_entry >= 0) {
            m_position = value.toDouble() > 0 ? value.toDouble() : 0;
            // During a seek the old position is stored but not reported, so listeners do not see
            // it jump back before the seek lands.
            if (m_seekTarget < 0)
                emit positionChanged(m_position);
        }
    } else if (name == QLatin1String("duration")) {
        m_duration = value.isValid() ? value.toDouble() : 0;
        emit durationChanged(m_duration);
    } else if (name == QLatin1String("pause")) {
        m_pause = value.toBool();
        CheckPlayStarted();
    } else if (name == QLatin1String("paused-for-cache")) {
        m_pausedForCache = value.toBool();
    } else if (name == QLatin1String("eof-reached")) {
        const bool eof = value.toBool();
        // An end reported while a restart is awaited is ignored. finished goes out once, until
        // Load or Seek resets m_finishedSent.
        if (eof && m_active && m_entry >= 0 && !m_waitingRestart) {
            m_eof = true;
            if (!m_finishedSent) {
                m_finishedSent = true;
                emit finished();
            }
        } else if (!eof) {
            m_eof = false;
        }
    } else if (name == QLatin1String("volume")) {
        if (value.isValid()) {
            // Rounded to the nearest whole number: 49.6 becomes 50.
            m_volume = int(value.toDouble() + 0.5);
            emit volumeChanged(m_volume);
        }
    } else if (name == QLatin1String("mute")) {
        m_muted = value.toBool();
        emit mutedChanged(m_muted);
    } else if (name == QLatin1String("speed")) {
        if (value.isValid()) {
            m_speed = value.toDouble();
            emit speedChanged(m_speed);
        }
    }
    ReportState();
}

void MoviePlayer::ReportState()
{
    const QString state = State();
    if (state != m_reportedState) {
        m_reportedState = state;
        emit stateChanged(state);
    }
}
