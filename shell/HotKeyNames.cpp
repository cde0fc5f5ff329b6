/*
 * Maps Qt key codes to the names the hot-key settings show. A table of 71 named keys is built
 * once, on first use, and kept for the life of the program. NameOf looks in that table first; if
 * the key is not there, it names any other printable ASCII or Latin-1 sign by its own character.
 * Count reports only the table's size, so the signs named by themselves are not counted.
 */
#include "shell/HotKeyNames.h"

#include <QHash>

namespace {
// Digits, capital letters and the listed signs have Qt codes equal to their character codes, so
// each of them is named by the character itself, for example Qt::Key_A gives "A".
QHash<int, QString> buildTable()
{
    QHash<int, QString> table;
    for (int key = Qt::Key_0; key <= Qt::Key_9; ++key)
        table.insert(key, QString(QChar(key)));
    for (int key = Qt::Key_A; key <= Qt::Key_Z; ++key)
        table.insert(key, QString(QChar(key)));
    table.insert(Qt::Key_Escape, QStringLiteral("ESC"));
    // F1 to F12 have consecutive Qt codes, so step n gets the name "F" followed by n + 1, from
    // "F1" to "F12".
    for (int n = 0; n < 12; ++n)
        table.insert(Qt::Key_F1 + n, QStringLiteral("F%1").arg(n + 1));
    table.insert(Qt::Key_Space, QStringLiteral("空格"));
    for (const int key : {Qt::Key_QuoteLeft, Qt::Key_Minus, Qt::Key_Plus, Qt::Key_BracketLeft, Qt::Key_BracketRight,
                          Qt::Key_Semicolon, Qt::Key_Apostrophe, Qt::Key_Backslash, Qt::Key_Comma, Qt::Key_Period,
                          Qt::Key_Slash, Qt::Key_Asterisk})
        table.insert(key, QString(QChar(key)));
    table.insert(Qt::Key_Insert, QStringLiteral("INSERT"));
    table.insert(Qt::Key_Home, QStringLiteral("HOME"));
    table.insert(Qt::Key_PageUp, QStringLiteral("PAGEUP"));
    table.insert(Qt::Key_End, QStringLiteral("END"));
    table.insert(Qt::Key_PageDown, QStringLiteral("PAGEDOWN"));
    table.insert(Qt::Key_Up, QStringLiteral("↑"));
    table.insert(Qt::Key_Left, QStringLiteral("←"));
    table.insert(Qt::Key_Down, QStringLiteral("↓"));
    table.insert(Qt::Key_Right, QStringLiteral("→"));
    return table;
}

const QHash<int, QString> &table()
{
    // A function-local static is built on the first call only, and C++ makes that first build
    // thread-safe.
    static const QHash<int, QString> names = buildTable();
    return names;
}
} // namespace

QString HotKeyNames::NameOf(int key)
{
    // value() gives an empty QString for a key that is not in the table, so empty here means "not
    // a named key".
    const QString name = table().value(key);
    if (!name.isEmpty())
        return name;
    // Any other sign a keyboard layout gives on its own or with Shift ("%",
    // "(", "§", "é"...) is named by itself. "=" stays out: its key is "+".
    // Qt names letters by their capitals, so lower-case codes are no keys.
    const bool ascii = key > 0x20 && key < 0x7F && key != Qt::Key_Equal && !(key >= 'a' && key <= 'z');
    const bool latin1 = (key >= 0xA1 && key <= 0xDF && key != 0xAD) || key == Qt::Key_division;
    const bool sign = ascii || latin1;
    return sign ? QString(QChar(key)) : QString();
}

int HotKeyNames::Count()
{
    return table().size();
}
