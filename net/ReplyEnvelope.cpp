/*
 * Decides whether a server reply succeeded by parsing it as a JSON object and comparing its Code,
 * read as text, with "200". ReplyCode is shared with the login parsing, so both read a numeric or
 * string code the same way.
 */
#include "net/ReplyEnvelope.h"

#include "store/ScriptConversions.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

QString ReplyCode(const QJsonObject &reply)
{
    return JsonToText(reply.value(QStringLiteral("Code")));
}

bool EvaluateReply(const QString &text, QJsonObject *reply)
{
    // Cleared first, so a caller never keeps an earlier object when this text fails to parse.
    if (reply)
        *reply = QJsonObject();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qDebug() << "EvaluateReply: no JSON object in the reply" << error.errorString();
        return false;
    }
    const QJsonObject object = document.object();
    // Handed out before the Code checks, so a refused reply still reaches the caller together with
    // its Message.
    if (reply)
        *reply = object;
    if (!object.contains(QStringLiteral("Code"))) {
        qDebug() << "EvaluateReply: reply has no Code";
        return false;
    }
    if (object.contains(QStringLiteral("Message")))
        qDebug() << "EvaluateReply: Message" << JsonToText(object.value(QStringLiteral("Message")));
    const QString code = ReplyCode(object);
    if (code == QLatin1String("500")) {
        qDebug() << "EvaluateReply: server error 500";
        return false;
    }
    if (code != QLatin1String("200")) {
        qDebug() << "EvaluateReply: refused with Code" << code;
        return false;
    }
    return true;
}
