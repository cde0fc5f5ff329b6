#pragma once

#include "player/StudyNotesPanel.h"
#include "store/CoverageRanges.h"
#include "store/LessonLoops.h"

#include <QObject>
#include <QPointer>
#include <QString>

class PlayerPage;

// The player page's study tools for the lesson that plays: it keeps the
// seconds the movie really played (taken from the movie with each position
// save), the notes at a second and the repeated passage in the student's
// own tables, and shows them on the progress line and in the play list's
// "笔记" part. A file without a lesson of the catalogue gets no notes and
// keeps nothing.
class StudySession : public QObject
{
    Q_OBJECT
public:
    explicit StudySession(PlayerPage *page);

    // The movie was given a new video: what the last one played is stored
    // for it first.
    void Begin(const QString &videoId, int length);
    // Stores what was played since the last time.
    void Flush();
    // What the movie played since the last take, for the page's position
    // save to write with the place reached (one write instead of two).
    CoverageRanges TakePlayed();
    void StorePlayed(const CoverageRanges &played);
    // A press on one of the bar's study buttons; false when `what` is none.
    bool HandleClick(const QString &what);

    QString VideoId() const { return m_videoId; }
    LessonLoop Loop() const { return m_loop; }
    int LoopCount() const { return m_loopCount; }
    StudyNotesPanel *NotesPanel() const { return m_panel; }

public slots:
    void AddNote();
    void SetLoopA();
    void SetLoopB();
    // 0: for ever.
    void SetLoopCount(int count);
    void ClearLoop();
    void ContinueUnwatched();
    void ExportNotes();

private:
    QString CallMovie(const QString &function, const QVariantList &arguments = {});
    int Length();
    int CurrentSecond();
    void ShowCoverage();
    void ShowNotes();
    void ApplyLoop();
    void EnsurePanel();
    void EditNote(qint64 noteId);
    void RemoveNote(qint64 noteId);
    QString ClassIdOf(const QString &videoId, QString *classTitle) const;

    PlayerPage *m_page;
    QPointer<StudyNotesPanel> m_panel;
    QString m_videoId;
    int m_length = 0;
    int m_pendingA = -1;
    int m_loopCount = 0;
    LessonLoop m_loop;
};
