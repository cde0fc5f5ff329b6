/*
 * Builds the signed and encrypted request addresses the server expects. CommonRequestParameters
 * supplies the credentials and a timestamp, and the caller adds its own parameters.
 * BuildRequestUrl signs and encrypts them all into one token appended to the address.
 * RequestUrlFromText hands that text to the network layer without encoding it again.
 */
#include "net/RequestUrl.h"

#include "core/AppValues.h"
#include "core/Md5Hex.h"
#include "store/AesCipher.h"
#include "store/ValueNames.h"

#include <QDateTime>
#include <QDebug>
#include <QStringList>

namespace {
// Secrets shared with the school's server.
const char kSigningSuffix[] = "b39e0c";
const char kPayloadKey[] = "Qm7#vK2p!Lx9%Tz4$Wn8^Rc5&Hy3*Jd6";
const char kPayloadIv[] = "h8S!q2W%e5R#t7Y$";
} // namespace

QString BuildRequestUrl(const QString &base, const QString &area, const QString &action,
                        const RequestParameters &parameters)
{
    const QString prefix = base + area + QLatin1Char('/') + action + QStringLiteral("/?token=");

    QStringList pairs;
    QString signingText;
    // QMap iterates in key order, so equal parameters always give the same signing text. For
    // example, {a:1, b:2} signs "a1b2" followed by the suffix.
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        pairs << it.key() + QLatin1Char('=') + it.value();
        signingText += it.key() + it.value();
    }
    signingText += QLatin1String(kSigningSuffix);
    QString query = pairs.join(QLatin1Char('&'));
    query += QStringLiteral("&sign=") + Md5Hex(signingText);

    // The whole query, signature included, is encrypted with the fixed key and IV, then
    // Base64-encoded.
    const QByteArray payload = AesCipher::Encrypt(query.toUtf8(), QByteArray(kPayloadKey), QByteArray(kPayloadIv));
    // This only logs. An empty payload still yields an address that ends in "token=".
    if (payload.isEmpty())
        qDebug() << "BuildRequestUrl: encryption failed for" << action;
    return prefix + QString::fromLatin1(payload.toBase64());
}

RequestParameters CommonRequestParameters()
{
    RequestParameters parameters;
    parameters.insert(QStringLiteral("usermark"), QStringLiteral("plzk0"));
    parameters.insert(QStringLiteral("user"), AppValue(ValueNames::kUserName).toString());
    parameters.insert(QStringLiteral("pwd"), AppValue(ValueNames::kPassword).toString());
    // Milliseconds, so two requests within the same second still sign different texts.
    parameters.insert(QStringLiteral("timestamp"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    return parameters;
}

QUrl RequestUrlFromText(const QString &address)
{
    return QUrl::fromEncoded(address.toUtf8());
}
