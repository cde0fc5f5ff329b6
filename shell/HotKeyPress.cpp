/*
 * Turns a key event into the (modifiers, key) pair that player hot keys are stored and matched by.
 * A keypad key passes only when it is in IsKeypadKey's list, and any other key passes only when
 * HotKeyNames can name it; every other key becomes 0.
 */
#include "shell/HotKeyPress.h"

#include "shell/HotKeyNames.h"

#include <QKeyEvent>

namespace {
bool IsKeypadKey(int key)
{
    switch (key) {
    case Qt::Key_Minus:
    case Qt::Key_Plus:
    case Qt::Key_Asterisk:
    case Qt::Key_Slash:
    // Without Num Lock the keypad gives the editing keys.
    case Qt::Key_Insert:
    case Qt::Key_Home:
    case Qt::Key_PageUp:
    case Qt::Key_End:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Left:
    case Qt::Key_Down:
    case Qt::Key_Right:
        return true;
    default:
        return key >= Qt::Key_0 && key <= Qt::Key_9;
    }
}
} // namespace

int HotKeyPress::KeyCode(int qtKey, bool keypad)
{
    // A keypad key keeps its own code, so keypad "5" and main-row "5" give the same code; a keypad
    // key outside the list, such as Enter, gives 0.
    if (keypad)
        return IsKeypadKey(qtKey) ? qtKey : 0;
    // Stored bindings name the key of "=" and "+" by "+".
    if (qtKey == Qt::Key_Equal)
        qtKey = Qt::Key_Plus;
    return HotKeyNames::NameOf(qtKey).isEmpty() ? 0 : qtKey;
}

QPoint HotKeyPress::Combination(const QKeyEvent &event)
{
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    // The mask keeps only Shift, Ctrl and Alt; the keypad bit only chooses which rule KeyCode
    // applies.
    return QPoint(int(event.modifiers()) & kModifierMask, KeyCode(event.key(), keypad));
}
