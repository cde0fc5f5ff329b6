#pragma once

#include <QString>

// The keys a player hot key may use, with the names the settings dialog shows
// for them (71 keys: digits, letters, Esc, F1-F12, space, signs, the editing
// block and the arrows), and every other printable sign a keyboard layout
// gives (named by itself). A key outside both has no name.
class HotKeyNames
{
public:
    // The shown name of a Qt key code, or empty text when it has none.
    static QString NameOf(int key);
    // The size of the table of named keys (the signs named by themselves not
    // counted).
    static int Count();
};
