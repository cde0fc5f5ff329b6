#pragma once

#include "player/PlayerKeyTable.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

// The player's hot keys: an application-wide filter that sees every key
// release before any widget does, so the keys work whichever of the player's
// windows has the focus (the main window on any page, the play list, the movie
// and its full-screen window), and act on nothing else (dialogs keep their
// keys). The bindings (the six and the study tools' three) are read from the application values at each
// release, first match wins; the player operation is queued so it never runs
// inside another window's key handling, and the key is never consumed.
class PlayerHotKeys : public QObject
{
    Q_OBJECT
public:
    using WindowList = std::function<QList<QWidget *>()>;

    // `player` receives the queued operations; `windows` names the windows in
    // which the keys act.
    PlayerHotKeys(QObject *player, WindowList windows, QObject *parent = nullptr);
    ~PlayerHotKeys() override;

    struct Binding {
        const char *valueName;
        const char *method;
        int argument; // -1: the method takes none
    };
    static const QList<Binding> &Bindings();

    // The first binding whose stored combination equals `combination`, or null.
    static const Binding *Match(const QPoint &combination);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isPlayerWindow(QObject *window) const;
    void trigger(const Binding &binding);

    QPointer<QObject> m_player;
    WindowList m_windows;
    PlayerKeyTable m_keyTable;
};
