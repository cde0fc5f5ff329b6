/*
 * Ties the page's movie to the student's study data for one video at a time. Begin first stores
 * the previous video's played seconds, then shows the new video's coverage and notes and restores
 * its saved loop. Every call into the movie goes through CallMovie, which does nothing and returns
 * an empty string while there is no movie window. A loop is set in two steps: m_pendingA holds A
 * until B arrives, and m_loopCount carries over into whichever loop comes next. Each note change
 * ends in ShowNotes, which redraws both the progress-line marks and the panel.
 */
#include "player/StudySession.h"

#include "player/PlayerListWidget.h"
#include "player/PlayerPage.h"
#include "player/PlayerRequests.h"
#include "player/StudyNoteInput.h"
#include "player/StudyNotesPanel.h"
#include "player/StudySaveDialog.h"
#include "player/movie/MovieHost.h"
#include "player/movie/MovieInvoke.h"
#include "store/LessonNotes.h"
#include "store/NotesMarkdown.h"
#include "store/VideoRecords.h"
#include "store/WatchCoverageTable.h"

#include <QDebug>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>

StudySession::StudySession(PlayerPage *page)
    : QObject(page)
    , m_page(page)
{
}

QString StudySession::CallMovie(const QString &function, const QVariantList &arguments)
{
    if (!m_page->Host()->MovieWindow())
        return QString();
    return m_page->Host()->CallFunction(MovieInvoke::Request(function, arguments));
}

void StudySession::Begin(const QString &videoId, int length)
{
    // Flush must run before m_videoId changes, so that the seconds just played are stored under
    // the video that played them.
    Flush();
    m_videoId = videoId;
    m_length = length;
    m_pendingA = -1;
    // The last video's loop and pending A are dropped before anything is restored, so a video with
    // no saved loop starts without one.
    m_loop = LessonLoop();
    EnsurePanel();
    // Without a video id, only the empty notes are shown; no coverage or loop is read.
    if (m_videoId.isEmpty()) {
        ShowNotes();
        return;
    }
    ShowCoverage();
    ShowNotes();
    m_loop = LessonLoops::Read(m_videoId, m_length);
    if (m_loop.IsValid()) {
        // The restored loop's count also becomes the count for any loop set later.
        m_loopCount = m_loop.count;
        qDebug() << "StudySession: loop of" << m_videoId << "restored" << m_loop.a << m_loop.b << m_loop.count;
        ApplyLoop();
    }
}

void StudySession::Flush()
{
    StorePlayed(TakePlayed());
}

CoverageRanges StudySession::TakePlayed()
{
    const QString reply = CallMovie(QStringLiteral("jwStudyTakePlayed"));
    // The reply must hold the ranges as digits, commas and dashes inside a string tag; a reply
    // without that tag yields an empty capture.
    static const QRegularExpression text(QStringLiteral("<string>([0-9,\\-]*)</string>"));
    return CoverageRanges::Parse(text.match(reply).captured(1));
}

void StudySession::StorePlayed(const CoverageRanges &played)
{
    // An empty take, or a file that has no lesson, stores nothing, and its ranges are dropped.
    if (played.IsEmpty() || m_videoId.isEmpty())
        return;
    if (!WatchCoverageTable::AddPlayed(m_videoId, played))
        qDebug() << "StudySession: the played seconds of" << m_videoId << "are lost:" << played.ToText();
}

int StudySession::Length()
{
    // The file's own length when the movie knows it: the catalogue's may be
    // rounded or wrong.
    const int movieLength = PlayerRequests::ParsePosition(CallMovie(QStringLiteral("jwStudyDuration")));
    // A missing movie, or one that answers 0 or less, falls back to the catalogue length given to
    // Begin.
    return movieLength > 0 ? movieLength : m_length;
}

int StudySession::CurrentSecond()
{
    return qMax(0, m_page->GetPosition());
}

void StudySession::ShowCoverage()
{
    CallMovie(QStringLiteral("jwStudyCoverage"), {WatchCoverageTable::Read(m_videoId).ToText()});
}

void StudySession::EnsurePanel()
{
    if (m_panel || !m_page->PlayList())
        return;
    m_panel = new StudyNotesPanel;
    m_page->PlayList()->AddSection(m_panel);
    connect(m_panel, &StudyNotesPanel::jumpRequested, m_page, &PlayerPage::Seek);
    connect(m_panel, &StudyNotesPanel::editRequested, this, &StudySession::EditNote);
    connect(m_panel, &StudyNotesPanel::removeRequested, this, &StudySession::RemoveNote);
    connect(m_panel, &StudyNotesPanel::exportRequested, this, &StudySession::ExportNotes);
}

void StudySession::ShowNotes()
{
    // Marks are the notes' seconds joined by commas; for example, notes at 5 and 90 send "5,90".
    const QList<LessonNote> notes = m_videoId.isEmpty() ? QList<LessonNote>() : LessonNotes::ForVideo(m_videoId, m_length);
    QStringList marks;
    for (const LessonNote &note : notes)
        marks << QString::number(note.second);
    CallMovie(QStringLiteral("jwStudyMarks"), {marks.join(QLatin1Char(','))});
    // This is called again because EnsurePanel does nothing while the page has no play list.
    EnsurePanel();
    if (m_panel) {
        m_panel->SetNotes(notes);
        m_panel->SetLessonKnown(!m_videoId.isEmpty());
    }
}

bool StudySession::HandleClick(const QString &what)
{
    if (what == QLatin1String("js_note"))
        AddNote();
    else if (what == QLatin1String("js_loopa"))
        SetLoopA();
    else if (what == QLatin1String("js_loopb"))
        SetLoopB();
    else if (what == QLatin1String("js_loopclear"))
        ClearLoop();
    else if (what == QLatin1String("js_unwatched"))
        ContinueUnwatched();
    else if (what.startsWith(QLatin1String("js_loopcount_")))
        SetLoopCount(what.mid(13).toInt());
    else
        return false;
    return true;
}

void StudySession::AddNote()
{
    if (m_videoId.isEmpty()) {
        qDebug() << "StudySession: a note needs a lesson of the catalogue";
        return;
    }
    // The second is taken before the pause and the dialog, so the note lands where the student
    // pressed the button.
    const int second = CurrentSecond();
    const bool wasPlaying = m_page->GetState() == QLatin1String("PLAYING");
    if (wasPlaying)
        m_page->Pause();
    QString text;
    const bool accepted =
        StudyNoteInput::Ask(m_page, QStringLiteral("%1 的笔记：").arg(NotesMarkdown::Stamp(second)), &text);
    if (accepted && LessonNotes::Add(m_videoId, second, text) == 0)
        qDebug() << "StudySession: the note at" << second << "was not stored";
    // Play resumes only if the movie was playing before and is still paused, so a movie stopped
    // during the dialog stays stopped.
    if (wasPlaying && m_page->GetState() == QLatin1String("PAUSED"))
        m_page->Play();
    ShowNotes();
}

void StudySession::EditNote(qint64 noteId)
{
    QString text;
    // The note's current text seeds the dialog; an id that is not among this video's notes starts
    // from an empty line.
    for (const LessonNote &note : LessonNotes::ForVideo(m_videoId, m_length)) {
        if (note.id == noteId)
            text = note.text;
    }
    if (StudyNoteInput::Ask(m_page, QStringLiteral("修改笔记："), &text) && !LessonNotes::Edit(noteId, text))
        qDebug() << "StudySession: note" << noteId << "was not changed";
    ShowNotes();
}

void StudySession::RemoveNote(qint64 noteId)
{
    if (!LessonNotes::Remove(noteId))
        qDebug() << "StudySession: note" << noteId << "was not removed";
    ShowNotes();
}

void StudySession::SetLoopA()
{
    m_pendingA = CurrentSecond();
    // Setting A drops any finished loop, and the movie gets A with -1 for B.
    m_loop = LessonLoop();
    CallMovie(QStringLiteral("jwStudyLoop"), {double(m_pendingA), -1.0, double(m_loopCount)});
}

void StudySession::SetLoopB()
{
    if (m_pendingA < 0) {
        qDebug() << "StudySession: B without A";
        return;
    }
    const int b = CurrentSecond();
    // When B equals A it is refused and A stays pending, so the student can press B again at
    // another second.
    if (b == m_pendingA) {
        qDebug() << "StudySession: a loop needs B apart from A" << b;
        return;
    }
    // A and B are put in order, so a B before A still gives a forward passage; for example, A at
    // 90 and B at 40 loop from 40 to 90.
    m_loop = LessonLoop{m_videoId, qMin(m_pendingA, b), qMax(m_pendingA, b), m_loopCount};
    m_pendingA = -1;
    // A file without a lesson loops all the same; only a lesson keeps it.
    if (!m_videoId.isEmpty())
        LessonLoops::Write(m_loop);
    ApplyLoop();
    // B is set where the movie is, which is already past it: mpv repeats a
    // passage only from inside it, so without a jump the first repeat would
    // wait for the next time the student came by.
    if (CurrentSecond() >= m_loop.b)
        m_page->Seek(m_loop.a);
}

void StudySession::SetLoopCount(int count)
{
    m_loopCount = qMax(0, count);
    // Only a finished loop takes the new count at once; otherwise the count waits in m_loopCount
    // for the next B.
    if (m_loop.b > m_loop.a) {
        m_loop.count = m_loopCount;
        if (!m_videoId.isEmpty())
            LessonLoops::Write(m_loop);
        ApplyLoop();
    }
}

void StudySession::ClearLoop()
{
    m_pendingA = -1;
    m_loop = LessonLoop();
    if (!m_videoId.isEmpty())
        LessonLoops::Clear(m_videoId);
    CallMovie(QStringLiteral("jwStudyClearLoop"));
}

void StudySession::ApplyLoop()
{
    CallMovie(QStringLiteral("jwStudyLoop"), {double(m_loop.a), double(m_loop.b), double(m_loop.count)});
}

void StudySession::ContinueUnwatched()
{
    if (m_videoId.isEmpty())
        return;
    // Flushing first makes the coverage include what was just played, so the jump does not land in
    // a part the student just watched.
    Flush();
    const int first = WatchCoverageTable::Read(m_videoId).FirstUncovered(Length());
    if (first < 0) {
        qDebug() << "StudySession: every part of" << m_videoId << "was watched";
        return;
    }
    m_page->Seek(first);
}

QString StudySession::ClassIdOf(const QString &videoId, QString *classTitle) const
{
    QVariantList rows;
    // The join with the class table also supplies the class title; a video with no matching class
    // row falls back to the video table alone, with no title.
    SelectVideosWithClass(QStringLiteral("where VideoList.classid = ClassList.id and VideoList.id = :id"),
                          {QStringLiteral("classid")}, rows, {{QStringLiteral(":id"), videoId}});
    if (rows.isEmpty()) {
        SelectVideos(QStringLiteral("where id = :id"), {QStringLiteral("classid")}, rows,
                     {{QStringLiteral(":id"), videoId}});
    }
    if (rows.isEmpty())
        return QString();
    *classTitle = rows.first().toMap().value(QStringLiteral("classtitle")).toString();
    return rows.first().toMap().value(QStringLiteral("classid")).toString();
}

void StudySession::ExportNotes()
{
    QString classTitle;
    const QString classId = ClassIdOf(m_videoId, &classTitle);
    if (classId.isEmpty()) {
        qDebug() << "StudySession: no class to export notes of for" << m_videoId;
        return;
    }
    const QString markdown = NotesMarkdown::ForClass(classId);
    if (markdown.isEmpty()) {
        if (m_panel)
            m_panel->SetStatus(QStringLiteral("本课程还没有笔记"));
        return;
    }
    // Without a title, the class id names the suggested file in the home folder.
    const QString name = SafeFolderName(classTitle.isEmpty() ? classId : classTitle) + QStringLiteral("-笔记.md");
    const QString path = StudySaveDialog::Ask(m_page, QDir::home().filePath(name));
    if (path.isEmpty())
        return;
    const bool saved = NotesMarkdown::Save(path, markdown);
    if (m_panel)
        m_panel->SetStatus(saved ? QStringLiteral("笔记已导出：%1").arg(QDir::toNativeSeparators(path))
                                 : QStringLiteral("笔记导出失败"));
}
