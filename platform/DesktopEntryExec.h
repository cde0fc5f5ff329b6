#pragma once

#include <QByteArray>
#include <QString>

// The Exec key of a desktop entry. A program path may hold any character a
// file name can: it is quoted, '"', '`', '$' and '\' inside the quotes get a
// backslash, the string escapes are applied on top, and '%' is doubled so that
// it is never taken for a field code.
class DesktopEntryExec
{
public:
    // The value to write after "Exec=", followed by the field code ("%f") when one is given.
    static QByteArray Value(const QString &program, const QByteArray &fieldCode = QByteArray());

    // The program an Exec value (as stored in the file) starts; empty when the value is malformed.
    static QString Program(const QByteArray &storedValue);
};
