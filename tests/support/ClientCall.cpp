/*
 * Makes one request the way the client does and returns the JSON object that EvaluateReply fills
 * from its body. The common parameters are merged with the extra ones, the URL is built under the
 * "Open" area, and a local event loop blocks, with no timeout, until the reply finishes.
 */
#include "tests/support/ClientCall.h"

#include "net/ReplyEnvelope.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

QJsonObject ClientCall(const QString &base, const QString &action, const RequestParameters &extra)
{
    RequestParameters parameters = CommonRequestParameters();
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        parameters.insert(it.key(), it.value());
    QNetworkAccessManager network;
    QNetworkReply *reply =
        network.get(QNetworkRequest(RequestUrlFromText(BuildRequestUrl(base, QStringLiteral("Open"), action, parameters))));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    QJsonObject object;
    EvaluateReply(QString::fromUtf8(reply->readAll()), &object);
    delete reply;
    return object;
}
