#pragma once

#include <QJsonObject>
#include <QString>

// Checks a server reply {"Code", "Message", "Data"}: it must be JSON with a
// "Code" whose text is "200" ("500" and every other code fail). "Message" is
// logged when present; a missing "Data" is not a failure.
//
// `reply`, when given, receives the parsed object whenever the text is a JSON
// object, also on a refusal, so that a caller can show the server's
// "Message"; it is emptied when the text does not parse.
bool EvaluateReply(const QString &text, QJsonObject *reply = nullptr);

// The "Code" member as text: the string itself, or a number's decimal text
// (200 and "200" read alike). Empty when missing.
QString ReplyCode(const QJsonObject &reply);
