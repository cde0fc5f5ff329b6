#pragma once

#include "store/CoverageRanges.h"

#include <QObject>
#include <QPointer>

class MoviePlayer;

// Follows the playback and keeps the whole seconds that were really played:
// the position moving forward in small steps while the movie plays. A seek,
// a loop's jump back, a load or anything that is not playing ends a piece
// without covering what was skipped, so a file cut short covers only what
// was shown of it.
class MoviePlayedTracker : public QObject
{
    Q_OBJECT
public:
    // The largest step between two positions at 1× that still counts as
    // flow (the event loop may be busy for a moment); scaled by the speed.
    static constexpr double kMaxStepSeconds = 3.0;

    explicit MoviePlayedTracker(MoviePlayer *player, QObject *parent = nullptr);

    // What was played since the last take (the open piece included), then
    // forgotten; playing goes on into the next take.
    CoverageRanges Take();
    // What was played since the video was loaded (for the progress line).
    CoverageRanges SinceLoad() const;
    // A new video: the open piece is closed (it stays for the next take),
    // the progress line's share starts empty.
    void StartVideo();

signals:
    // The played seconds grew by a whole second or a piece ended.
    void changed();

private:
    void OnPosition(double seconds);
    void ClosePiece();
    CoverageRanges OpenPiece() const;

    QPointer<MoviePlayer> m_player;
    CoverageRanges m_untaken;
    CoverageRanges m_sinceLoad;
    double m_pieceStart = -1;
    double m_last = -1;
};
