#pragma once

#include "store/VideoStatus.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// What a lesson needs from the school's server before its download can start:
// the video's record ("Open/GetVideo") and then the seed file its "Url"
// names. Every reply is checked against `stillWanted` first, so a lesson
// deleted while its request ran is dropped instead of going on.
class LessonSeedFetch : public QObject
{
    Q_OBJECT

public:
    using WantedCheck = std::function<bool(const QString &videoId)>;

    explicit LessonSeedFetch(WantedCheck stillWanted, QObject *parent = nullptr);

    void FetchRecord(const QString &videoId);
    // Only web addresses hold seeds; anything else fails (queued) with
    // VideoStatus::SeedFailed without a request.
    void FetchSeed(const QString &videoId, const QString &url);

    // The end of one of this object's requests (connected to its network
    // manager's `finished`).
    void HandleReply(QNetworkReply *reply);

signals:
    // The record's columns for the video's row, with the status
    // RecordReceived, and the seed's address.
    void recordFetched(const QString &videoId, const QVariantMap &properties, const QString &seedUrl);
    void seedFetched(const QString &videoId, const QByteArray &seed);
    // RecordFailed or SeedFailed.
    void failed(const QString &videoId, VideoStatus::Value status);

private:
    void ReadRecord(QNetworkReply *reply);
    void ReadSeed(QNetworkReply *reply);

    QNetworkAccessManager *m_network = nullptr;
    WantedCheck m_stillWanted;
};
