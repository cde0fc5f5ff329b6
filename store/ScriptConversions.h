#pragma once

#include <QJsonValue>
#include <QString>

// Conversions of server JSON values the way a page script would convert them,
// so that "12", 12 and 12.0 all read alike.

// Text of a value; numbers without a fraction print as integers; a missing or
// null member gives empty text.
QString JsonToText(const QJsonValue &value);

// The script engine's ToInt32: ToNumber (strings parsed, bad text NaN), then
// NaN and infinities to 0, truncation toward zero, modulo 2^32 into int.
int JsonToInt32(const QJsonValue &value);

// The script engine's ToBoolean: false, 0, NaN, "", null and missing are false.
bool JsonToBool(const QJsonValue &value);
