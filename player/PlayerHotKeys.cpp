/*
 * Watches key releases across the application and turns those made in the player's windows into
 * queued calls on the player object. The constructor installs the filter and the destructor
 * removes it. Each release becomes a combination through the key table, is matched against the
 * stored bindings in table order, and calls the bound method, with its count when it has one.
 */
#include "player/PlayerHotKeys.h"

#include "shell/MainWidgetPointer.h"
#include "core/AppValues.h"
#include "core/PageRegistry.h"
#include "store/ValueNames.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

PlayerHotKeys::PlayerHotKeys(QObject *player, WindowList windows, QObject *parent)
    : QObject(parent)
    , m_player(player)
    , m_windows(std::move(windows))
{
    qApp->installEventFilter(this);
}

PlayerHotKeys::~PlayerHotKeys()
{
    qApp->removeEventFilter(this);
}

const QList<PlayerHotKeys::Binding> &PlayerHotKeys::Bindings()
{
    // Forward and backward each appear twice, differing only in their argument, 15 or 30.
    static const QList<Binding> bindings = {
        {ValueNames::kHotKeyPlayPause.latin1(), "Play", -1},
        {ValueNames::kHotKeyStop.latin1(), "Stop", -1},
        {ValueNames::kHotKeyForward.latin1(), "PlayForward", 15},
        {ValueNames::kHotKeyBackward.latin1(), "PlayBackward", 15},
        {ValueNames::kHotKeyForward30.latin1(), "PlayForward", 30},
        {ValueNames::kHotKeyBackward30.latin1(), "PlayBackward", 30},
        {ValueNames::kHotKeyNote.latin1(), "AddNote", -1},
        {ValueNames::kHotKeyLoopA.latin1(), "SetLoopA", -1},
        {ValueNames::kHotKeyLoopB.latin1(), "SetLoopB", -1},
    };
    return bindings;
}

const PlayerHotKeys::Binding *PlayerHotKeys::Match(const QPoint &combination)
{
    for (const Binding &binding : Bindings()) {
        // Read at every release, so a changed setting applies at once; a stored value that is not
        // a point never matches.
        const QVariant stored = AppValue(QLatin1String(binding.valueName));
        if (stored.canConvert<QPoint>() && stored.toPoint() == combination)
            return &binding;
    }
    return nullptr;
}

bool PlayerHotKeys::eventFilter(QObject *watched, QEvent *event)
{
    // Every key from the window system reaches its top-level window first and
    // only then the focused widget (and its parents, when ignored): acting at
    // the window alone sees each release exactly once.
    if (event->type() != QEvent::KeyRelease || !watched->isWindowType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Holding a key repeats press and release; only letting go counts.
    if (key->isAutoRepeat())
        return false;
    // Keys act only while a main widget exists and the playerlist page is registered.
    if (!MainWidgetInstance() || !FindPage(QStringLiteral("playerlist")))
        return false;
    if (!isPlayerWindow(watched))
        return false;
    if (const Binding *binding = Match(m_keyTable.Combination(*key)))
        trigger(*binding);
    return false;
}

bool PlayerHotKeys::isPlayerWindow(QObject *window) const
{
    // Without a window callback only the main widget is checked. A window matches by its own
    // handle or by its top-level window's handle.
    QList<QWidget *> windows = m_windows ? m_windows() : QList<QWidget *>();
    windows.append(MainWidgetInstance());
    for (QWidget *widget : qAsConst(windows)) {
        if (!widget)
            continue;
        if (widget->windowHandle() == window || widget->window()->windowHandle() == window)
            return true;
    }
    return false;
}

void PlayerHotKeys::trigger(const Binding &binding)
{
    // Once the player object is destroyed the QPointer reads null and nothing is sent.
    if (!m_player)
        return;
    qDebug() << "PlayerHotKeys:" << binding.valueName << binding.method;
    const bool invoked = binding.argument < 0
                             ? QMetaObject::invokeMethod(m_player, binding.method, Qt::QueuedConnection)
                             : QMetaObject::invokeMethod(m_player, binding.method, Qt::QueuedConnection,
                                                         Q_ARG(int, binding.argument));
    // False when the player has no invokable method by that name and argument type.
    if (!invoked)
        qDebug() << "PlayerHotKeys: the player has no" << binding.method;
}
