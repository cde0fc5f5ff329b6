/*
 * Turns the player's position reports into played ranges. Each run of small forward steps while
 * the player is PLAYING is an open piece from m_pieceStart to m_last. ClosePiece folds that piece,
 * rounded to whole seconds, into the untaken ranges for Take and into the ranges since the load.
 */
#include "player/movie/MoviePlayedTracker.h"

#include "player/movie/MoviePlayer.h"

#include <cmath>

MoviePlayedTracker::MoviePlayedTracker(MoviePlayer *player, QObject *parent)
    : QObject(parent)
    , m_player(player)
{
    connect(player, &MoviePlayer::positionChanged, this, &MoviePlayedTracker::OnPosition);
    // The state changes before any position of a seek or a stop is told.
    connect(player, &MoviePlayer::stateChanged, this, [this](const QString &state) {
        if (state != QLatin1String("PLAYING"))
            ClosePiece();
    });
}

CoverageRanges MoviePlayedTracker::OpenPiece() const
{
    CoverageRanges piece;
    if (m_pieceStart >= 0 && m_last > m_pieceStart)
        piece.Add(int(std::lround(m_pieceStart)), int(std::lround(m_last)));
    return piece;
}

void MoviePlayedTracker::ClosePiece()
{
    const CoverageRanges piece = OpenPiece();
    m_untaken.Add(piece);
    m_sinceLoad.Add(piece);
    m_pieceStart = -1;
    m_last = -1;
    if (!piece.IsEmpty())
        emit changed();
}

void MoviePlayedTracker::OnPosition(double seconds)
{
    if (!m_player || m_player->State() != QLatin1String("PLAYING")) {
        ClosePiece();
        return;
    }
    if (m_last < 0) {
        m_pieceStart = seconds;
        m_last = seconds;
        return;
    }
    const double step = seconds - m_last;
    if (step == 0)
        return;
    // At speed 2 the limit is 6 seconds, so a step from 10 to 15 continues the piece, while 10 to
    // 17 starts a new piece at 17. Speeds below 1 keep the 3-second limit.
    const double largest = kMaxStepSeconds * qMax(1.0, m_player->Speed());
    if (step < 0 || step > largest) {
        ClosePiece();
        m_pieceStart = seconds;
        m_last = seconds;
        return;
    }
    // From 10.4 to 10.6 the rounded second goes from 10 to 11, so changed is emitted.
    const bool newSecond = std::lround(seconds) != std::lround(m_last);
    m_last = seconds;
    if (newSecond)
        emit changed();
}

CoverageRanges MoviePlayedTracker::Take()
{
    CoverageRanges taken = m_untaken;
    const CoverageRanges piece = OpenPiece();
    taken.Add(piece);
    m_sinceLoad.Add(piece);
    m_untaken = CoverageRanges();
    // The open piece goes on from where this take ended; both ends round
    // the same way, so no second falls between two takes.
    if (!piece.IsEmpty())
        m_pieceStart = m_last;
    return taken;
}

CoverageRanges MoviePlayedTracker::SinceLoad() const
{
    CoverageRanges all = m_sinceLoad;
    all.Add(OpenPiece());
    return all;
}

void MoviePlayedTracker::StartVideo()
{
    ClosePiece();
    // Cleared after the close, so the closed piece reaches the next take but not the new video's
    // progress.
    m_sinceLoad = CoverageRanges();
    emit changed();
}
