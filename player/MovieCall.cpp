/*
 * Reads the movie's invoke XML into a MovieCall, leaving it Ignored for anything unparsable or
 * unrecognised.
 */
#include "player/MovieCall.h"

#include <QDomDocument>

MovieCall MovieCall::Parse(const QString &request)
{
    MovieCall call;
    QDomDocument document;
    if (!document.setContent(request))
        return call;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("invoke"))
        return call;
    const QString name = root.attribute(QStringLiteral("name"));
    // The click name matches in any letter case, playerReady only exactly; a click with no element
    // inside its arguments stays Ignored.
    if (name.compare(QLatin1String("onClickJsFunc"), Qt::CaseInsensitive) == 0) {
        const QDomElement argument = root.firstChildElement(QStringLiteral("arguments")).firstChildElement();
        if (argument.isNull())
            return call;
        call.kind = Kind::Click;
        call.argument = argument.text().toLower();
    } else if (name == QLatin1String("playerReady")) {
        call.kind = Kind::PlayerReady;
    }
    return call;
}
