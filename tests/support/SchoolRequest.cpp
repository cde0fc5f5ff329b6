/*
 * Builds signed, encrypted school request addresses for tests and fetches them. Parameters are
 * sorted by name, joined as name=value text and signed with an MD5 over names, values and a fixed
 * suffix; the text with its sign is AES-256-CBC encrypted and Base64 encoded into the token that
 * Address appends. Get blocks on a local event loop until the reply finishes or the timeout fires.
 */
#include "tests/support/SchoolRequest.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <openssl/evp.h>

#include <algorithm>

namespace SchoolRequest
{

namespace
{
    // The same key and IV appear in ScriptedHttpServer's decoder, so tokens made here decrypt
    // there.
    const QByteArray kSuffix("b39e0c");
    const QByteArray kKey("Qm7#vK2p!Lx9%Tz4$Wn8^Rc5&Hy3*Jd6");
    const QByteArray kIv("h8S!q2W%e5R#t7Y$");
} // namespace

// Epoch milliseconds shifted by offsetMs, so a test can send a stale or future time.
Parameters Common(const QString &user, const QString &password, qint64 offsetMs)
{
    return { { QStringLiteral("usermark"), QStringLiteral("plzk0") }, { QStringLiteral("user"), user },
        { QStringLiteral("pwd"), password },
        { QStringLiteral("timestamp"), QString::number(QDateTime::currentMSecsSinceEpoch() + offsetMs) } };
}

Parameters Sorted(Parameters parameters)
{
    // std::sort is not stable, so two parameters with the same name may come out in either order.
    std::sort(parameters.begin(), parameters.end(),
        [](const QPair<QString, QString> &a, const QPair<QString, QString> &b) { return a.first < b.first; });
    return parameters;
}

QByteArray QueryText(const Parameters &parameters)
{
    QByteArray text;
    for (const auto &parameter : parameters) {
        if (!text.isEmpty())
            text += '&';
        // Values go in as raw UTF-8, not percent-encoded: a=1 and b=x give "a=1&b=x".
        text += parameter.first.toUtf8() + '=' + parameter.second.toUtf8();
    }
    return text;
}

QByteArray Signature(const Parameters &parameters)
{
    QByteArray text;
    for (const auto &parameter : parameters)
        text += parameter.first.toUtf8() + parameter.second.toUtf8();
    return QCryptographicHash::hash(text + kSuffix, QCryptographicHash::Md5).toHex();
}

QByteArray Encrypt(const QByteArray &plain, const QByteArray &key)
{
    // An empty key falls back to the built-in one; a given key must be 32 bytes for AES-256.
    const QByteArray usedKey = key.isEmpty() ? kKey : key;
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    // 32 spare bytes cover the padding of 1 to 16 bytes: 20 bytes of text give 32 bytes of cipher
    // text.
    QByteArray out(plain.size() + 32, '\0');
    int length = 0;
    int finalLength = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr,
        reinterpret_cast<const unsigned char *>(usedKey.constData()),
        reinterpret_cast<const unsigned char *>(kIv.constData()));
    EVP_EncryptUpdate(context, reinterpret_cast<unsigned char *>(out.data()), &length,
        reinterpret_cast<const unsigned char *>(plain.constData()), plain.size());
    EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char *>(out.data()) + length, &finalLength);
    EVP_CIPHER_CTX_free(context);
    out.resize(length + finalLength);
    return out;
}

QString Token(const Parameters &parameters)
{
    const Parameters sorted = Sorted(parameters);
    return QString::fromLatin1(Encrypt(QueryText(sorted) + "&sign=" + Signature(sorted)).toBase64());
}

QString Address(const QString &base, const QString &area, const QString &action, const Parameters &parameters)
{
    return base + area + QLatin1Char('/') + action + QStringLiteral("/?token=") + Token(parameters);
}

QByteArray Get(const QString &url, int *status, QString *error, int timeoutMs)
{
    QNetworkAccessManager manager;
    // The token's Base64 goes out exactly as written ("+" and "/" unescaped).
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl::fromEncoded(url.toUtf8())));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The timer and finished both quit the same loop, so whichever comes first ends the wait.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!reply->isFinished())
        reply->abort();
    const QByteArray body = reply->readAll();
    if (status)
        *status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (error)
        *error = reply->error() == QNetworkReply::NoError ? QString() : reply->errorString();
    // An HTTP error status still returns its body; only failures with no status at all, such as a
    // refused or aborted request, return empty.
    const bool failed = reply->error() != QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0;
    delete reply;
    return failed ? QByteArray() : body;
}

// Invalid JSON, or JSON that is not an object, gives an empty object.
QJsonObject GetJson(const QString &url) { return QJsonDocument::fromJson(Get(url)).object(); }

} // namespace SchoolRequest
