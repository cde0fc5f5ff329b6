#include "player/movie/MovieStudy.h"

#include "player/movie/MovieControlBar.h"
#include "player/movie/MovieInvoke.h"
#include "player/movie/MoviePlayedTracker.h"
#include "player/movie/MoviePlayer.h"
#include "player/movie/MovieStudyStrip.h"
#include "player/movie/MpvCore.h"

#include <QActionGroup>
#include <QDebug>
#include <QMenu>
#include <QToolButton>

namespace {
QToolButton *textButton(QWidget *parent, const QString &name, const QString &text, const QString &toolTip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
} // namespace

MovieStudy::MovieStudy(MoviePlayer *player, MovieControlBar *bar, CallPage callPage)
    : QObject(player)
    , m_player(player)
    , m_tracker(new MoviePlayedTracker(player, this))
    , m_strip(new MovieStudyStrip(bar->SeekSlider()))
    , m_callPage(std::move(callPage))
{
    connect(m_tracker, &MoviePlayedTracker::changed, this, &MovieStudy::ShowCoverage);
    AddButtons(bar);
}

void MovieStudy::AddButtons(MovieControlBar *bar)
{
    auto *note = textButton(bar, QStringLiteral("buttonAddNote"), QStringLiteral("笔记"),
                            QStringLiteral("在当前时间添加笔记"));
    connect(note, &QToolButton::clicked, this, [this] { m_callPage(QStringLiteral("js_note")); });
    bar->AddTool(note);

    auto *loop = textButton(bar, QStringLiteral("buttonLoop"), QStringLiteral("A-B"), QStringLiteral("A-B 循环"));
    loop->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(loop);
    menu->setObjectName(QStringLiteral("menuLoop"));
    connect(menu->addAction(QStringLiteral("设置A点")), &QAction::triggered, this,
            [this] { m_callPage(QStringLiteral("js_loopa")); });
    connect(menu->addAction(QStringLiteral("设置B点")), &QAction::triggered, this,
            [this] { m_callPage(QStringLiteral("js_loopb")); });
    menu->addSeparator();
    m_counts = new QActionGroup(menu);
    for (int count : {2, 3, 5, 0}) {
        QAction *action = menu->addAction(count > 0 ? QStringLiteral("循环%1次").arg(count) : QStringLiteral("无限循环"));
        action->setCheckable(true);
        action->setChecked(count == 0);
        action->setData(count);
        m_counts->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, count] { m_callPage(QStringLiteral("js_loopcount_%1").arg(count)); });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("清除循环")), &QAction::triggered, this,
            [this] { m_callPage(QStringLiteral("js_loopclear")); });
    loop->setMenu(menu);
    bar->AddTool(loop);

    auto *unwatched = textButton(bar, QStringLiteral("buttonUnwatched"), QStringLiteral("未看"),
                                 QStringLiteral("从未看过的部分继续"));
    connect(unwatched, &QToolButton::clicked, this, [this] { m_callPage(QStringLiteral("js_unwatched")); });
    bar->AddTool(unwatched);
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
        for (const QString &piece : arguments.value(0).toString().split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int second = piece.toInt(&ok);
            if (ok && second >= 0)
                seconds << second;
        }
        m_strip->SetMarks(seconds);
    } else if (function == QLatin1String("jwStudyLoop")) {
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
    core->SetProperty(QStringLiteral("ab-loop-count"), QStringLiteral("inf"));
    m_strip->SetLoop(-1, -1);
}

void MovieStudy::StartVideo()
{
    m_tracker->StartVideo();
    m_stored = CoverageRanges();
    m_strip->SetMarks({});
    ClearLoop();
    ShowCoverage();
}

void MovieStudy::ShowCoverage()
{
    if (!m_strip)
        return;
    CoverageRanges shown = m_stored;
    shown.Add(m_tracker->SinceLoad());
    m_strip->SetCoverage(shown);
}
