/*
 * Parses the reply of a login request once, in the constructor, and keeps the JSON object so the
 * Data accessors can read from it later. The outcome starts as Unreachable. It only moves to
 * Accepted or Refused once the text has proved to be an object with both Code and Message, and a
 * code other than "500".
 */
#include "net/LoginReply.h"

#include "net/ReplyEnvelope.h"
#include "store/ScriptConversions.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

LoginReply::LoginReply(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qDebug() << "LoginReply: no JSON object" << error.errorString();
        return;
    }
    // Kept before the member checks, so hasData and the Data accessors still work when the outcome
    // stays Unreachable.
    m_reply = document.object();
    if (!m_reply.contains(QStringLiteral("Code")) || !m_reply.contains(QStringLiteral("Message"))) {
        qDebug() << "LoginReply: Code or Message missing";
        return;
    }
    m_message = JsonToText(m_reply.value(QStringLiteral("Message")));
    const QString code = ReplyCode(m_reply);
    if (code == QLatin1String("500")) {
        qDebug() << "LoginReply: server error" << m_message;
        return;
    }
    // Example: Code 200 or "200" gives Accepted, while "401" or an empty code gives Refused.
    m_outcome = code == QLatin1String("200") ? Accepted : Refused;
    if (m_outcome == Refused)
        qDebug() << "LoginReply: refused with Code" << code << m_message;
}

QString LoginReply::dataText(const QString &name) const
{
    // A missing or non-object Data reads as an empty object, so the lookup finds nothing.
    return JsonToText(m_reply.value(QStringLiteral("Data")).toObject().value(name));
}

QString LoginReply::phone() const
{
    return dataText(QStringLiteral("MOBPHONE"));
}

QString LoginReply::notice() const
{
    return dataText(QStringLiteral("Notice"));
}

QString LoginReply::userCode() const
{
    return dataText(QStringLiteral("USER_CODE"));
}
