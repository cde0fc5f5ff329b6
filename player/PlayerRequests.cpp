#include "player/PlayerRequests.h"

#include <QRegularExpression>

namespace {
QString invokeVoid(const char *name, const QString &arguments = QString())
{
    // The argument text is inserted as it is; NickName escapes its name before handing it over.
    return QStringLiteral("<invoke name=\"%1\" returntype=\"void\"><arguments>%2</arguments></invoke>")
        .arg(QLatin1String(name), arguments);
}
} // namespace

QString PlayerRequests::Seek(int seconds)
{
    return invokeVoid("jwSeek", QStringLiteral("<number>%1</number>").arg(seconds));
}

QString PlayerRequests::Position()
{
    return QStringLiteral("<invoke name=\"jwGetPosition\" returntype=\"number\"><arguments></arguments></invoke>");
}

QString PlayerRequests::State()
{
    return QStringLiteral("<invoke name=\"jwGetState\" returntype=\"string\"><arguments></arguments></invoke>");
}

QString PlayerRequests::Play()
{
    return invokeVoid("jwPlay");
}

QString PlayerRequests::Pause()
{
    return invokeVoid("jwPause");
}

QString PlayerRequests::Stop()
{
    return invokeVoid("jwStop");
}

QString PlayerRequests::NickName(const QString &nickName)
{
    return invokeVoid("jwSetNickName", QStringLiteral("<string>%1</string>").arg(nickName.toHtmlEscaped()));
}

int PlayerRequests::ParsePosition(const QString &reply)
{
    // For example, "<number>12.75</number>" gives 12. Signs and exponents do not match, so they
    // give 0. Lower-casing also accepts "<NUMBER>".
    static const QRegularExpression number(QStringLiteral("<number>([0-9]+\\.?[0-9]*)</number>"));
    const QRegularExpressionMatch match = number.match(reply.toLower());
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const double seconds = match.captured(1).toDouble(&ok);
    // A number too large for the position is no position.
    if (!ok || seconds >= 2147483647.0)
        return 0;
    return int(seconds);
}

QString PlayerRequests::ParseState(const QString &reply)
{
    // "<string>PLAYING</string>" is read as "playing" and returned as "PLAYING";
    // "<string></string>" gives an empty state.
    static const QRegularExpression string(QStringLiteral("<string>(\\w*)</string>"));
    const QRegularExpressionMatch match = string.match(reply.toLower());
    return match.hasMatch() ? match.captured(1).toUpper() : QString();
}
