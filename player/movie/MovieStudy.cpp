/*
 * Adds the study tools to the movie: note and loop buttons on the control bar and a context menu
 * on the picture, whose choices all go to the page as "js_…" names through the CallPage callback.
 * The page answers through Call with "jwStudy…" functions that hand over stored coverage and note
 * marks and set or clear the A-B loop. Coverage on the strip is the page's stored ranges joined
 * with what the tracker saw since the load, redrawn on each tracker change. The loop is set
 * through mpv's ab-loop properties, and StartVideo resets loop, marks and coverage for a new
 * video.
 */
#include "player/movie/MovieStudy.h"

#include "player/movie/MovieControlBar.h"
#include "player/movie/MovieIcons.h"
#include "player/movie/MovieInvoke.h"
#include "player/movie/MoviePlayedTracker.h"
#include "player/movie/MoviePlayer.h"
#include "player/movie/MovieStudyIcons.h"
#include "player/movie/MovieStudyStrip.h"
#include "player/movie/MpvCore.h"

#include <QActionGroup>
#include <QDebug>
#include <QEvent>
#include <QMenu>
#include <QToolButton>

namespace {
QToolButton *barButton(QWidget *parent, const QString &name, MovieStudyIcons::Glyph glyph, const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(MovieStudyIcons::Icon(glyph));
    button->setIconSize(QSize(MovieIcons::kSize, MovieIcons::kSize));
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    // A fixed width keeps the progress line where scripted clicks expect it.
    button->setFixedWidth(MovieStudy::kButtonWidth);
    return button;
}
} // namespace

// Parented to the player, so it goes with it; the strip is built on the bar's seek slider.
MovieStudy::MovieStudy(MoviePlayer *player, MovieControlBar *bar, QWidget *picture, CallPage callPage)
    : QObject(player)
    , m_player(player)
    , m_tracker(new MoviePlayedTracker(player, this))
    , m_strip(new MovieStudyStrip(bar->SeekSlider()))
    , m_callPage(std::move(callPage))
{
    connect(m_tracker, &MoviePlayedTracker::changed, this, &MovieStudy::ShowCoverage);
    AddButtons(bar);
    AddContextMenu(picture);
}

void MovieStudy::AddContextMenu(QWidget *picture)
{
    picture->setContextMenuPolicy(Qt::CustomContextMenu);
    auto *menu = new QMenu(picture);
    menu->setObjectName(QStringLiteral("menuStudy"));
    const QList<QPair<QString, QString>> entries = {
        {QStringLiteral("从未看过的部分继续"), QStringLiteral("js_unwatched")},
        {QStringLiteral("添加笔记"), QStringLiteral("js_note")},
        {QStringLiteral("设置A点"), QStringLiteral("js_loopa")},
        {QStringLiteral("设置B点"), QStringLiteral("js_loopb")},
        {QStringLiteral("清除循环"), QStringLiteral("js_loopclear")},
    };
    for (const auto &entry : entries) {
        // Copied per entry so each lambda keeps its own name.
        const QString what = entry.second;
        connect(menu->addAction(entry.first), &QAction::triggered, this, [this, what] { m_callPage(what); });
    }
    // The click point is in picture coordinates and popup wants global ones.
    connect(picture, &QWidget::customContextMenuRequested, menu,
            [menu, picture](const QPoint &at) { menu->popup(picture->mapToGlobal(at)); });
}

void MovieStudy::AddButtons(MovieControlBar *bar)
{
    auto *note = barButton(bar, QStringLiteral("buttonAddNote"), MovieStudyIcons::Note, QStringLiteral("添加笔记"));
    connect(note, &QToolButton::clicked, this, [this] { m_callPage(QStringLiteral("js_note")); });
    bar->AddTool(note);

    auto *loop = barButton(bar, QStringLiteral("buttonLoop"), MovieStudyIcons::Loop, QStringLiteral("A-B 循环"));
    // A press opens the menu at once; the button has no action of its own.
    loop->setPopupMode(QToolButton::InstantPopup);
    // The fixed width has no room for the menu's arrow.
    loop->setStyleSheet(QStringLiteral("QToolButton::menu-indicator{image:none;width:0px;}"));
    auto *menu = new QMenu(loop);
    menu->setObjectName(QStringLiteral("menuLoop"));
    connect(menu->addAction(QStringLiteral("设置A点")), &QAction::triggered, this,
            [this] { m_callPage(QStringLiteral("js_loopa")); });
    connect(menu->addAction(QStringLiteral("设置B点")), &QAction::triggered, this,
            [this] { m_callPage(QStringLiteral("js_loopb")); });
    menu->addSeparator();
    // Exclusive by default, so one count is checked; "infinite" starts checked to match the mpv
    // count that ClearLoop sets.
    m_counts = new QActionGroup(menu);
    for (int count : {2, 3, 5, 0}) {
        QAction *action = menu->addAction(count > 0 ? QStringLiteral("循环%1次").arg(count) : QStringLiteral("无限循环"));
        action->setCheckable(true);
        action->setChecked(count == 0);
        action->setData(count);
        m_counts->addAction(action);
        // The choice only goes to the page; the check marks are set again by ApplyLoop when the
        // page calls jwStudyLoop.
        connect(action, &QAction::triggered, this,
                [this, count] { m_callPage(QStringLiteral("js_loopcount_%1").arg(count)); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("清除循环")), &QAction::triggered, this,
            [this] { m_callPage(QStringLiteral("js_loopclear")); });
    loop->setMenu(menu);
    bar->AddTool(loop);

    // Added after setMenu to the same menu object, so it appears at the menu's bottom.
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("从未看过的部分继续")), &QAction::triggered, this,
            [this] { m_callPage(QStringLiteral("js_unwatched")); });
    m_buttons = {note, loop};
    // The bar's resizes decide whether the buttons fit.
    bar->installEventFilter(this);
    FitButtons(bar->width());
}

void MovieStudy::FitButtons(int barWidth)
{
    // A narrow window keeps its room for the progress line; the hot keys and
    // the picture's menu still reach every tool.
    const bool room = barWidth >= kMinBarWidth;
    for (QWidget *button : qAsConst(m_buttons))
        if (button && button->isVisibleTo(button->parentWidget()) != room)
            button->setVisible(room);
}

bool MovieStudy::eventFilter(QObject *watched, QEvent *event)
{
    // Only the bar has this filter installed, so the watched widget is the bar.
    if (event->type() == QEvent::Resize && watched->isWidgetType())
        FitButtons(static_cast<QWidget *>(watched)->width());
    return QObject::eventFilter(watched, event);
}

bool MovieStudy::Handles(const QString &function)
{
    return function.startsWith(QLatin1String("jwStudy"));
}

QString MovieStudy::Call(const QString &function, const QVariantList &arguments)
{
    if (!m_player)
        return QString();
    const auto number = [&arguments](int index, int fallback) {
        bool ok = false;
        const double value = arguments.value(index).toDouble(&ok);
        // A non-number or a value outside the int range gives the fallback; "12.7" gives 12, "abc"
        // gives the fallback.
        return ok && value > -2147483648.0 && value < 2147483647.0 ? int(value) : fallback;
    };
    if (function == QLatin1String("jwStudyTakePlayed"))
        return MovieInvoke::StringReply(m_tracker->Take().ToText());
    if (function == QLatin1String("jwStudyDuration"))
        return MovieInvoke::NumberReply(m_player->Duration());
    if (function == QLatin1String("jwStudyCoverage")) {
        m_stored = CoverageRanges::Parse(arguments.value(0).toString());
        ShowCoverage();
    } else if (function == QLatin1String("jwStudyMarks")) {
        QList<int> seconds;
        // Unparsable and negative pieces are dropped: "10,x,-3,,25" gives 10 and 25.
        for (const QString &piece : arguments.value(0).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int second = piece.toInt(&ok);
            if (ok && second >= 0)
                seconds << second;
        }
        m_strip->SetMarks(seconds);
    } else if (function == QLatin1String("jwStudyLoop")) {
        // Missing arguments give a = -1, which clears the loop, and count 0, meaning infinite.
        ApplyLoop(number(0, -1), number(1, -1), number(2, 0));
    } else if (function == QLatin1String("jwStudyClearLoop")) {
        ClearLoop();
    } else {
        qDebug() << "MovieStudy: unknown function" << function;
    }
    return QString();
}

void MovieStudy::ApplyLoop(int a, int b, int count)
{
    if (a < 0) {
        ClearLoop();
        return;
    }
    // Also covers a missing B, which arrives as -1: a = 30 with b = -1 or b = 30 shows only A.
    if (b <= a) {
        // Only A so far: shown, not looped yet.
        ClearLoop();
        m_strip->SetLoop(a, -1);
        return;
    }
    MpvCore *core = m_player->Core();
    // mpv counts the jumps back; the student counts the times it plays.
    core->SetProperty(QStringLiteral("ab-loop-count"), count > 0 ? QString::number(count - 1) : QStringLiteral("inf"));
    core->SetProperty(QStringLiteral("ab-loop-a"), QString::number(a));
    core->SetProperty(QStringLiteral("ab-loop-b"), QString::number(b));
    m_strip->SetLoop(a, b);
    // Ticks the menu entry whose stored count matches the page's count.
    if (m_counts) {
        for (QAction *action : m_counts->actions())
            action->setChecked(action->data().toInt() == count);
    }
}

void MovieStudy::ClearLoop()
{
    MpvCore *core = m_player->Core();
    core->SetProperty(QStringLiteral("ab-loop-a"), QStringLiteral("no"));
    core->SetProperty(QStringLiteral("ab-loop-b"), QStringLiteral("no"));
    // The count goes back to infinite along with the cleared points.
    core->SetProperty(QStringLiteral("ab-loop-count"), QStringLiteral("inf"));
    m_strip->SetLoop(-1, -1);
}

void MovieStudy::StartVideo()
{
    m_tracker->StartVideo();
    // The previous video's stored coverage is dropped before the page sends the new one.
    m_stored = CoverageRanges();
    m_strip->SetMarks({});
    ClearLoop();
    ShowCoverage();
}

void MovieStudy::ShowCoverage()
{
    if (!m_strip)
        return;
    // A copy, so m_stored keeps only what the page sent and the tracker's seconds are added just
    // for display.
    CoverageRanges shown = m_stored;
    shown.Add(m_tracker->SinceLoad());
    m_strip->SetCoverage(shown);
}
