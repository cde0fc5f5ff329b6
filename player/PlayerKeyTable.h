#pragma once

#include "shell/HotKeyPress.h"

#include <QPoint>
#include <Qt>

class QKeyEvent;

// Turns a key event into the combination the settings store for a player hot
// key, the way the settings dialog recorded it (HotKeyPress): the keypad's
// digits and signs give the same code as the main keyboard's; a shifted sign
// is the sign the student's layout gave. A key outside the table gives 0.
class PlayerKeyTable
{
public:
    int KeyCode(int qtKey, bool keypad) const { return HotKeyPress::KeyCode(qtKey, keypad); }
    QPoint Combination(const QKeyEvent &event) const { return HotKeyPress::Combination(event); }

    static constexpr int kModifierMask = HotKeyPress::kModifierMask;
};
