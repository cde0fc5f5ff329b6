#pragma once

#include <QHash>
#include <QPoint>
#include <Qt>

class QKeyEvent;

// Turns a key event into the combination the settings store for a player hot
// key: x = Shift/Ctrl/Alt bits, y = the key code of the key's place on the
// keyboard. The keypad's digits and signs give the same code as the main
// keyboard's, and a shifted sign gives the code of its unshifted key, so a
// binding does not depend on Shift or Num Lock changing the character. A key
// outside the table gives 0.
class PlayerKeyTable
{
public:
    PlayerKeyTable();

    int KeyCode(int qtKey, bool keypad) const;
    QPoint Combination(const QKeyEvent &event) const;

    static constexpr int kModifierMask = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;

private:
    QHash<int, int> m_mainKeys;
    QHash<int, int> m_keypadKeys;
};
