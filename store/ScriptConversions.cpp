#include "store/ScriptConversions.h"

#include <cmath>
#include <cstdint>

namespace {
QString numberToText(double number)
{
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e21)
        return QString::number(static_cast<qint64>(number));
    return QString::number(number, 'g', 17);
}

double textToNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const qulonglong hex = trimmed.mid(2).toULongLong(&ok, 16);
        return ok ? double(hex) : NAN;
    }
    if (trimmed == QLatin1String("Infinity") || trimmed == QLatin1String("+Infinity"))
        return INFINITY;
    if (trimmed == QLatin1String("-Infinity"))
        return -INFINITY;
    const double number = trimmed.toDouble(&ok);
    return ok ? number : NAN;
}

double toNumber(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double: return value.toDouble();
    case QJsonValue::Bool: return value.toBool() ? 1 : 0;
    case QJsonValue::String: return textToNumber(value.toString());
    case QJsonValue::Null: return 0;
    default: return NAN; // undefined, objects, arrays
    }
}
} // namespace

QString JsonToText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String: return value.toString();
    case QJsonValue::Double: return numberToText(value.toDouble());
    case QJsonValue::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default: return QString();
    }
}

int JsonToInt32(const QJsonValue &value)
{
    const double number = toNumber(value);
    if (!std::isfinite(number))
        return 0;
    const double truncated = std::trunc(number);
    const double modulo = std::fmod(truncated, 4294967296.0);
    const double positive = modulo < 0 ? modulo + 4294967296.0 : modulo;
    return static_cast<int32_t>(static_cast<uint32_t>(positive));
}

bool JsonToBool(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool: return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        return number != 0 && !std::isnan(number);
    }
    case QJsonValue::String: return !value.toString().isEmpty();
    case QJsonValue::Object:
    case QJsonValue::Array: return true;
    default: return false;
    }
}
