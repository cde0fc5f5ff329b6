#pragma once

#include <QJsonValue>
#include <QString>

// Conversions of server JSON values the way a page script would convert them,
// so that "12", 12 and 12.0 all read alike.

// Text of a value as a script's String() gives it (12 -> "12", 0.1 -> "0.1",
// 2^63 -> "9223372036854776000", 1e21 -> "1e+21"); a missing or null member
// gives empty text.
QString JsonToText(const QJsonValue &value);

// The script engine's ToInt32: ToNumber (strings parsed, bad text NaN), then
// NaN and infinities to 0, truncation toward zero, modulo 2^32 into int.
int JsonToInt32(const QJsonValue &value);

// The script engine's ToBoolean: false, 0, NaN, "", null and missing are false.
bool JsonToBool(const QJsonValue &value);
