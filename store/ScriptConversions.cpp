/*
 * Converts server JSON values as a page script's String, ToInt32 and ToBoolean would, so a number
 * sent as text or as a number reads the same. numberToText formats doubles for JsonToText.
 * textToNumber and toNumber form the ToNumber step that JsonToInt32 builds on. Each public
 * function switches on the JSON type.
 */
#include "store/ScriptConversions.h"

#include <QLocale>

#include <cmath>
#include <cstdint>

namespace {
// A script's String(number): the shortest digits that read back as the same
// double, laid out without an exponent from 1e-6 up to (not including) 1e21.
// Large values are never cast to an integer type, which is undefined beyond
// the range of qint64.
QString numberToText(double number)
{
    if (std::isnan(number))
        return QStringLiteral("NaN");
    if (std::isinf(number))
        return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (number == 0)
        return QStringLiteral("0"); // negative zero too
    const QString scientific = QString::number(std::fabs(number), 'e', QLocale::FloatingPointShortest);
    const int e = scientific.indexOf(QLatin1Char('e'));
    QString digits = scientific.left(e);
    digits.remove(QLatin1Char('.'));
    const int k = digits.size();
    // For 0.00125, scientific is "1.25e-03", so digits is "125", k is 3 and n is -2, and the third
    // branch gives "0.00125". For 1e21, k is 1 and n is 22, which falls to the exponent form
    // "1e+21".
    const int n = scientific.mid(e + 1).toInt() + 1; // the value is 0.digits x 10^n
    QString text;
    if (k <= n && n <= 21)
        text = digits + QString(n - k, QLatin1Char('0'));
    else if (0 < n && n <= 21)
        text = digits.left(n) + QLatin1Char('.') + digits.mid(n);
    else if (-6 < n && n <= 0)
        text = QStringLiteral("0.") + QString(-n, QLatin1Char('0')) + digits;
    else
        text = digits.left(1) + (k > 1 ? QLatin1Char('.') + digits.mid(1) : QString()) + QLatin1Char('e')
               + (n - 1 > 0 ? QStringLiteral("+") : QString()) + QString::number(n - 1);
    return number < 0 ? QLatin1Char('-') + text : text;
}

double textToNumber(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return 0;
    bool ok = false;
    if (trimmed.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const qulonglong hex = trimmed.mid(2).toULongLong(&ok, 16);
        // "0x1F" gives 31; "0x" alone or non-hex digits give NaN.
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
    // Works on the double, so -1.5 truncates to -1, fmod gives -1, adding 2^32 gives 4294967295,
    // and the cast turns that into -1; 2^32 + 5 gives 5.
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
        // NaN counts as false, as in a script.
        return number != 0 && !std::isnan(number);
    }
    case QJsonValue::String: return !value.toString().isEmpty();
    case QJsonValue::Object:
    case QJsonValue::Array: return true;
    default: return false;
    }
}
