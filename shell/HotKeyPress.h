#pragma once

#include <QPoint>
#include <Qt>

class QKeyEvent;

// A key press as a player hot key: x = its Shift/Ctrl/Alt bits, y = the key
// the student's own keyboard layout gave (Shift+5 is "%" on one layout and
// "5" on another), or 0 for a key without a name in HotKeyNames. The
// settings dialog records with this and the player matches with it, so a
// binding fires on the layout it was recorded on. The keypad gives only its
// digits, its four signs and the editing keys.
class HotKeyPress
{
public:
    static QPoint Combination(const QKeyEvent &event);
    static int KeyCode(int qtKey, bool keypad);

    static constexpr int kModifierMask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
};
