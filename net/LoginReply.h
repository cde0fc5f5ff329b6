#pragma once

#include <QJsonObject>
#include <QString>

// What a "UserLogin" reply means for the login. It is stricter than the
// general envelope: a reply without "Message" counts as the server not being
// reached, so the student still gets the offline login.
class LoginReply
{
public:
    enum Outcome {
        Unreachable, // no reply, not JSON, no "Code" or "Message", or "Code" "500"
        Refused,     // any other code but "200": show message()
        Accepted,
    };

    explicit LoginReply(const QString &text);

    Outcome outcome() const { return m_outcome; }
    QString message() const { return m_message; }
    bool hasData() const { return m_reply.contains(QStringLiteral("Data")); }
    // "MOBPHONE", "Notice" and "USER_CODE" of "Data" as text; empty when missing.
    QString phone() const;
    QString notice() const;
    QString userCode() const;

private:
    QString dataText(const QString &name) const;

    QJsonObject m_reply;
    QString m_message;
    Outcome m_outcome = Unreachable;
};
