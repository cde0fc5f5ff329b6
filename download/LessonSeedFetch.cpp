#include "download/LessonSeedFetch.h"

#include "core/ServerAddress.h"
#include "net/ReplyEnvelope.h"
#include "net/RequestUrl.h"

#include <QDebug>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QUrl>

namespace {
enum RequestType {
    RecordRequest = 1,
    SeedRequest = 2,
};

const char kVideoIdProperty[] = "videoId";
const char kRequestTypeProperty[] = "taskType";

// The members of the record's "Data" and the columns they fill.
const QList<QPair<QString, QString>> &recordFields()
{
    static const QList<QPair<QString, QString>> fields = {
        {QStringLiteral("Classid"), QStringLiteral("classid")},
        {QStringLiteral("Name"), QStringLiteral("title")},
        {QStringLiteral("Num"), QStringLiteral("num")},
        {QStringLiteral("PayTime"), QStringLiteral("playtime")},
        {QStringLiteral("Url"), QStringLiteral("url")},
        {QStringLiteral("UpdateTime"), QStringLiteral("updatetime")},
        {QStringLiteral("VideoTime"), QStringLiteral("videotime")},
        {QStringLiteral("WatchTime"), QStringLiteral("watchtime")},
        // Without it a lesson watched here shows no picture in the history
        // until the school's own list replaces the local record.
        {QStringLiteral("PicUrl"), QStringLiteral("picurl")},
    };
    return fields;
}
} // namespace

LessonSeedFetch::LessonSeedFetch(WantedCheck stillWanted, QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_stillWanted(std::move(stillWanted))
{
    connect(m_network, &QNetworkAccessManager::finished, this, &LessonSeedFetch::HandleReply);
}

void LessonSeedFetch::FetchRecord(const QString &videoId)
{
    RequestParameters parameters = CommonRequestParameters();
    parameters.insert(QStringLiteral("vid"), videoId);
    const QString address = BuildRequestUrl(SchoolServerBase(), QStringLiteral("Open"), QStringLiteral("GetVideo"),
                                            parameters);
    qDebug().noquote() << address;
    QNetworkReply *reply = m_network->get(QNetworkRequest(RequestUrlFromText(address)));
    reply->setProperty(kVideoIdProperty, videoId);
    reply->setProperty(kRequestTypeProperty, int(RecordRequest));
}

void LessonSeedFetch::FetchSeed(const QString &videoId, const QString &url)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    // Only web addresses hold seeds; anything else (a local file, say) is a
    // failed seed request and is never read into the database.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        qDebug() << "video:" << videoId << "seed address refused:" << url;
        QMetaObject::invokeMethod(
            this, [this, videoId] { emit failed(videoId, VideoStatus::SeedFailed); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = m_network->get(request);
    reply->setProperty(kVideoIdProperty, videoId);
    reply->setProperty(kRequestTypeProperty, int(SeedRequest));
}

void LessonSeedFetch::HandleReply(QNetworkReply *reply)
{
    // A video deleted while its request ran has no row and no slot any more;
    // going on would download a file that nothing records.
    const QString videoId = reply->property(kVideoIdProperty).toString();
    if (m_stillWanted && !m_stillWanted(videoId)) {
        qDebug() << "video:" << videoId << "reply for a video no longer queued, dropped";
        reply->deleteLater();
        return;
    }
    switch (reply->property(kRequestTypeProperty).toInt()) {
    case RecordRequest:
        ReadRecord(reply);
        break;
    case SeedRequest:
        ReadSeed(reply);
        break;
    default:
        break;
    }
    reply->deleteLater();
}

void LessonSeedFetch::ReadRecord(QNetworkReply *reply)
{
    const QString videoId = reply->property(kVideoIdProperty).toString();
    const QByteArray body = reply->readAll();
    qDebug().noquote() << "video:" << videoId << "record:" << QString::fromUtf8(body);
    QJsonObject object;
    bool accepted = false;
    if (reply->error() != QNetworkReply::NoError)
        qDebug() << "video:" << videoId << "record request failed:" << reply->errorString();
    else
        accepted = EvaluateReply(QString::fromUtf8(body), &object);
    // A "200" without a record cannot go on to a seed; left as it is, the
    // video would hold a slot until the program restarts.
    const QJsonValue data = object.value(QStringLiteral("Data"));
    if (accepted && !data.isObject()) {
        qDebug() << "video:" << videoId << "record reply without Data";
        accepted = false;
    }
    if (!accepted) {
        emit failed(videoId, VideoStatus::RecordFailed);
        return;
    }
    const QJsonObject record = data.toObject();
    QVariantMap properties;
    for (const auto &field : recordFields()) {
        // A member the server left out keeps what the row holds.
        if (record.contains(field.first))
            properties.insert(field.second, record.value(field.first).toVariant());
    }
    properties.insert(QStringLiteral("status"), VideoStatus::RecordReceived);
    properties.insert(QStringLiteral("pause"), false);
    properties.insert(QStringLiteral("waiting"), false);
    emit recordFetched(videoId, properties, record.value(QStringLiteral("Url")).toVariant().toString());
}

void LessonSeedFetch::ReadSeed(QNetworkReply *reply)
{
    const QString videoId = reply->property(kVideoIdProperty).toString();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "video:" << videoId << "seed request failed:" << reply->errorString();
        emit failed(videoId, VideoStatus::SeedFailed);
        return;
    }
    emit seedFetched(videoId, reply->readAll());
}
