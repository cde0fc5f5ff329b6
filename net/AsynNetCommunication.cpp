/*
 * Reports the local watch records to the server one at a time through a single network manager.
 * UploadNextRecord takes a record, first from the pending records of removed lessons and otherwise
 * the first video row not marked uploaded. It signs the record into a GET request and tags the
 * reply with what was sent. ReplyFinished checks the reply's envelope, clears that record only if
 * it is unchanged, and chains the next upload. The in-flight counter keeps at most one request
 * open through UploadNextRecord, and the chain stops when nothing is pending, a request fails or
 * the server refuses.
 */
#include "net/AsynNetCommunication.h"

#include "core/AppValues.h"
#include "core/ServerAddress.h"
#include "net/ReplyEnvelope.h"
#include "net/RequestUrl.h"
#include "store/PendingWatchRecords.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {
// Created lazily by Instance and deleted by destroyInstance when the application object is torn
// down.
AsynNetCommunication *g_instance = nullptr;

void destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

// The server wants the local time with a blank, not the stored ISO "T".
QString watchTimeParameter(const QVariant &stored)
{
    // A stored QDateTime converts directly. Text in ISO form with its "T" is parsed, and anything
    // that cannot be parsed is sent as it was stored.
    QDateTime time = stored.toDateTime();
    if (!time.isValid())
        time = QDateTime::fromString(stored.toString(), Qt::ISODate);
    if (!time.isValid())
        return stored.toString();
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QVariantMap currentRecord(const QString &videoId)
{
    QVariantList rows;
    SelectVideos(QStringLiteral("where id = :id"), { QStringLiteral("watchtime"), QStringLiteral("playtime") },
                 rows, { { QStringLiteral(":id"), videoId } });
    // Empty map unless the id matches exactly one row.
    return rows.size() == 1 ? rows.first().toMap() : QVariantMap();
}
} // namespace

AsynNetCommunication *AsynNetCommunication::Instance()
{
    if (!g_instance) {
        g_instance = new AsynNetCommunication;
        // Deletion runs among the application's teardown routines, so the instance lives as long
        // as the application object.
        qAddPostRoutine(destroyInstance);
    }
    return g_instance;
}

AsynNetCommunication::AsynNetCommunication()
    : m_manager(new QNetworkAccessManager(this))
{
    // Every reply of this manager comes back through ReplyFinished, which does the counting and
    // the chaining.
    connect(m_manager, &QNetworkAccessManager::finished, this, &AsynNetCommunication::ReplyFinished);
}

AsynNetCommunication::~AsynNetCommunication() = default;

void AsynNetCommunication::UploadNextRecord()
{
    // While one request travels, a second call does nothing. ReplyFinished calls again when that
    // request ends.
    if (m_inFlight >= 1)
        return;
    // With an offline login nothing is sent and nothing is touched, so the records stay pending.
    if (!AppValue(ValueNames::kOnlineMode).toBool())
        return;
    // Records of removed lessons go first: they are older than anything a
    // row of the same lesson holds now.
    QVariantMap row = PendingWatchRecords::Next();
    // Tells ReplyFinished which store to clear: the pending list of removed lessons, or the video
    // row's uploaded flag.
    const bool kept = !row.isEmpty();
    if (!kept) {
        QVariantList rows;
        SelectVideos(QStringLiteral("where uploaded<>'true' limit 1"),
                     { QStringLiteral("id"), QStringLiteral("watchtime"), QStringLiteral("playtime") }, rows);
        if (rows.size() != 1)
            return;
        row = rows.first().toMap();
    }
    const QString videoId = row.value(QStringLiteral("id")).toString();

    RequestParameters parameters = CommonRequestParameters();
    parameters.insert(QStringLiteral("vid"), videoId);
    parameters.insert(QStringLiteral("watchtime"), watchTimeParameter(row.value(QStringLiteral("watchtime"))));
    // The play position is sent as a whole number, and a non-numeric value becomes 0.
    parameters.insert(QStringLiteral("time"), QString::number(row.value(QStringLiteral("playtime")).toLongLong()));
    const QString address = BuildRequestUrl(SchoolServerBase(), QStringLiteral("Open"),
                                            QStringLiteral("UpdateVideoRecord"), parameters);
    qDebug() << "UploadNextRecord" << address;

    // A plain GET request: every parameter, the credentials included, travels inside the encrypted
    // token.
    QNetworkReply *reply = m_manager->get(QNetworkRequest(RequestUrlFromText(address)));
    reply->setProperty("videoId", videoId);
    reply->setProperty("kept", kept);
    // What was sent, so that a newer record written while this one travels
    // is not marked as uploaded with it.
    reply->setProperty("sentWatchtime", row.value(QStringLiteral("watchtime")).toString());
    reply->setProperty("sentPlaytime", row.value(QStringLiteral("playtime")).toString());
    // Counted only once the request is issued, so the early returns above leave the counter
    // unchanged.
    ++m_inFlight;
}

void AsynNetCommunication::ReplyFinished(QNetworkReply *reply)
{
    // Decremented first, so that each return below, a failure included, frees the slot for the
    // next UploadNextRecord call.
    --m_inFlight;
    // Deleted later, not now, because the reply is still read below.
    reply->deleteLater();
    const QString videoId = reply->property("videoId").toString();
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "UpdateVideoRecord failed for" << videoId << reply->errorString();
        // A failed request leaves the record pending and ends the chain.
        return;
    }
    const QString text = QString::fromUtf8(reply->readAll());
    qDebug() << "UpdateVideoRecord reply for" << videoId << text;
    // A refusal also ends the chain, with the record still pending.
    if (!EvaluateReply(text))
        return;

    if (reply->property("kept").toBool()) {
        // The record came from the pending list of removed lessons, so that list is cleared and
        // the video rows are not touched.
        PendingWatchRecords::Forget(videoId, reply->property("sentWatchtime").toString(),
                                    reply->property("sentPlaytime").toString());
        UploadNextRecord();
        return;
    }
    const QVariantMap now = currentRecord(videoId);
    // The current row is compared as text with the values that were sent. If the student watched
    // more while the request travelled, the row differs and stays pending, so its newer values go
    // out in a later upload.
    if (now.value(QStringLiteral("watchtime")).toString() == reply->property("sentWatchtime").toString()
        && now.value(QStringLiteral("playtime")).toString() == reply->property("sentPlaytime").toString()) {
        UpdateVideo(videoId, { { QStringLiteral("uploaded"), true } }, false);
    } else {
        qDebug() << "UpdateVideoRecord: record of" << videoId << "changed in flight; it stays pending";
    }
    // The next record is chained whether or not this one was marked.
    UploadNextRecord();
}
