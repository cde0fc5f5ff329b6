/*
 * Builds two lookup tables from Qt key codes to the codes stored for hot keys, one for the main
 * keyboard and one for the keypad. Combination turns a key event into a point of modifiers and
 * code.
 */
#include "player/PlayerKeyTable.h"

#include <QKeyEvent>

PlayerKeyTable::PlayerKeyTable()
{
    // Digits map to themselves in both tables, so keypad 5 and main 5 give the same code.
    for (int key = Qt::Key_0; key <= Qt::Key_9; ++key) {
        m_mainKeys.insert(key, key);
        m_keypadKeys.insert(key, key);
    }
    for (int key = Qt::Key_A; key <= Qt::Key_Z; ++key)
        m_mainKeys.insert(key, key);
    for (int n = 0; n < 12; ++n)
        m_mainKeys.insert(Qt::Key_F1 + n, Qt::Key_F1 + n);
    for (const int key : {int(Qt::Key_Escape), int(Qt::Key_Space), int(Qt::Key_QuoteLeft), int(Qt::Key_Minus),
                          int(Qt::Key_Plus), int(Qt::Key_BracketLeft), int(Qt::Key_BracketRight),
                          int(Qt::Key_Semicolon), int(Qt::Key_Apostrophe), int(Qt::Key_Backslash),
                          int(Qt::Key_Comma), int(Qt::Key_Period), int(Qt::Key_Slash)})
        m_mainKeys.insert(key, key);
    // "=" and "+" share one key on the main keyboard; its code is "+".
    m_mainKeys.insert(Qt::Key_Equal, Qt::Key_Plus);

    // Shifted signs of the main keyboard come back to their key.
    const struct {
        Qt::Key shifted;
        Qt::Key key;
    } shiftedSigns[] = {
        {Qt::Key_Exclam, Qt::Key_1},       {Qt::Key_At, Qt::Key_2},           {Qt::Key_NumberSign, Qt::Key_3},
        {Qt::Key_Dollar, Qt::Key_4},       {Qt::Key_Percent, Qt::Key_5},      {Qt::Key_AsciiCircum, Qt::Key_6},
        {Qt::Key_Ampersand, Qt::Key_7},    {Qt::Key_Asterisk, Qt::Key_8},     {Qt::Key_ParenLeft, Qt::Key_9},
        {Qt::Key_ParenRight, Qt::Key_0},   {Qt::Key_Underscore, Qt::Key_Minus}, {Qt::Key_AsciiTilde, Qt::Key_QuoteLeft},
        {Qt::Key_BraceLeft, Qt::Key_BracketLeft}, {Qt::Key_BraceRight, Qt::Key_BracketRight},
        {Qt::Key_Colon, Qt::Key_Semicolon}, {Qt::Key_QuoteDbl, Qt::Key_Apostrophe}, {Qt::Key_Bar, Qt::Key_Backslash},
        {Qt::Key_Less, Qt::Key_Comma},     {Qt::Key_Greater, Qt::Key_Period}, {Qt::Key_Question, Qt::Key_Slash},
    };
    // With Shift held the event reports the sign rather than the key: Shift+1 arrives as
    // Key_Exclam and is looked up as Key_1.
    for (const auto &sign : shiftedSigns)
        m_mainKeys.insert(sign.shifted, sign.key);

    const int editingKeys[] = {Qt::Key_Insert, Qt::Key_Home, Qt::Key_PageUp, Qt::Key_End, Qt::Key_PageDown,
                               Qt::Key_Up,     Qt::Key_Left, Qt::Key_Down,   Qt::Key_Right};
    for (const int key : editingKeys) {
        m_mainKeys.insert(key, key);
        // The keypad without Num Lock gives the same editing keys.
        m_keypadKeys.insert(key, key);
    }
    // Keypad signs keep their own codes, whereas on the main table Key_Asterisk is Shift+8 and
    // gives Key_8.
    m_keypadKeys.insert(Qt::Key_Minus, Qt::Key_Minus);
    m_keypadKeys.insert(Qt::Key_Plus, Qt::Key_Plus);
    m_keypadKeys.insert(Qt::Key_Asterisk, Qt::Key_Asterisk);
    m_keypadKeys.insert(Qt::Key_Slash, Qt::Key_Slash);
}

int PlayerKeyTable::KeyCode(int qtKey, bool keypad) const
{
    // A key missing from the chosen table gives 0.
    return (keypad ? m_keypadKeys : m_mainKeys).value(qtKey, 0);
}

QPoint PlayerKeyTable::Combination(const QKeyEvent &event) const
{
    // x holds the modifiers kept by kModifierMask and y the code; e.g. Shift+1 gives the masked
    // Shift in x and Key_1 in y.
    const bool keypad = event.modifiers() & Qt::KeypadModifier;
    return QPoint(int(event.modifiers()) & kModifierMask, KeyCode(event.key(), keypad));
}
