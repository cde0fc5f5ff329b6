#pragma once

#include "player/movie/MovieStudyStrip.h"
#include "store/CoverageRanges.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <functional>

class MovieControlBar;
class MoviePlayedTracker;
class MoviePlayer;
class QActionGroup;

// The movie's study tools: it counts the seconds really played, draws them
// with the notes and the repeated passage on the progress line, repeats a
// passage with mpv's A-B loop, and offers the bar's note and loop buttons
// (the loop's menu also holds "从未看过的部分继续") and the same tools in the
// picture's context menu, whose presses go to the page as calls like the
// bar's others. The page drives it with "jwStudy…" functions; what to keep
// is the page's business.
class MovieStudy : public QObject
{
    Q_OBJECT
public:
    using CallPage = std::function<void(const QString &what)>;
    static constexpr int kButtonWidth = 34;
    // Below this bar width the study buttons give their room to the
    // progress line.
    static constexpr int kMinBarWidth = 760;

    // `picture` gets the study tools' context menu.
    MovieStudy(MoviePlayer *player, MovieControlBar *bar, QWidget *picture, CallPage callPage);

    static bool Handles(const QString &function);
    // The reply of a "jwStudy…" function (empty for those without one).
    QString Call(const QString &function, const QVariantList &arguments);
    // A new video is being loaded: no loop, no marks, no coverage shown.
    void StartVideo();

    MovieStudyStrip *Strip() const { return m_strip; }

private:
    void ApplyLoop(int a, int b, int count);
    void ClearLoop();
    void ShowCoverage();
    void AddButtons(MovieControlBar *bar);
    void AddContextMenu(QWidget *picture);
    void FitButtons(int barWidth);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:

    QPointer<MoviePlayer> m_player;
    MoviePlayedTracker *m_tracker;
    QPointer<MovieStudyStrip> m_strip;
    QActionGroup *m_counts = nullptr;
    QList<QPointer<QWidget>> m_buttons;
    CallPage m_callPage;
    CoverageRanges m_stored;
};
