/*
 * Writes and reads the Exec value of a desktop entry in two layers: the quoting of one argument
 * and the string escapes of the file format. Value quotes the path, doubles '%', then applies the
 * string escapes. Program undoes these steps in reverse order, so a path written by Value reads
 * back unchanged. Only the first argument is read, and field codes or other arguments after it are
 * ignored.
 */
#include "platform/DesktopEntryExec.h"

#include <QDebug>

namespace {
bool needsBackslashInQuotes(QChar c)
{
    // The four characters that keep a special meaning inside double quotes, and so take a
    // backslash there.
    return c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\');
}

// The general string escapes, undone by readers before the quoting rules.
QString escapeString(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString unescapeString(const QString &text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // A lone backslash at the very end is kept as it is.
        if (text.at(i) != QLatin1Char('\\') || i + 1 == text.size()) {
            out += text.at(i);
            continue;
        }
        const QChar next = text.at(++i);
        if (next == QLatin1Char('s'))
            out += QLatin1Char(' ');
        else if (next == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (next == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (next == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (next == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else
            out += QLatin1Char('\\') + QString(next);
    }
    return out;
}
} // namespace

QByteArray DesktopEntryExec::Value(const QString &program, const QByteArray &fieldCode)
{
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (needsBackslashInQuotes(c))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    // For example, /opt/a%b becomes "/opt/a%%b" with its quotes.
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    // The string escapes go last, so every backslash added by the quoting is doubled in the file;
    // a '$' in the path is stored as \\$.
    QByteArray value = escapeString(quoted).toUtf8();
    if (!fieldCode.isEmpty())
        value += ' ' + fieldCode;
    return value;
}

QString DesktopEntryExec::Program(const QByteArray &storedValue)
{
    // Undoes Value's last step first, then trims blanks around the whole value.
    const QString value = unescapeString(QString::fromUtf8(storedValue)).trimmed();
    QString argument;
    int i = 0;
    if (value.startsWith(QLatin1Char('"'))) {
        for (i = 1; i < value.size() && value.at(i) != QLatin1Char('"'); ++i) {
            if (value.at(i) == QLatin1Char('\\') && i + 1 < value.size() && needsBackslashInQuotes(value.at(i + 1)))
                ++i;
            argument += value.at(i);
        }
        // Reaching the end means no closing quote was found.
        if (i == value.size()) {
            qDebug() << "Exec value without its closing quote:" << storedValue;
            return QString();
        }
    } else {
        // An unquoted value ends at the first blank, so a field code after it is not part of the
        // program.
        for (; i < value.size() && !value.at(i).isSpace(); ++i)
            argument += value.at(i);
    }
    // Field codes are expanded after the quotes are undone: only "%%" stands for '%'.
    QString program;
    for (int j = 0; j < argument.size(); ++j) {
        // Example: the argument /opt/a%%b gives the program /opt/a%b, while a single '%' is copied
        // as it stands.
        if (argument.at(j) == QLatin1Char('%') && j + 1 < argument.size() && argument.at(j + 1) == QLatin1Char('%'))
            ++j;
        program += argument.at(j);
    }
    return program;
}
