#pragma once

#include <QDateTime>
#include <QObject>

class QNetworkAccessManager;
class QNetworkReply;

// The process-wide background requester: reports the local watch records to
// the server, one record in flight at a time, each next one only after the
// server accepted the previous.
class AsynNetCommunication : public QObject
{
    Q_OBJECT
public:
    static AsynNetCommunication *Instance();
    ~AsynNetCommunication() override;

    // Sends the next pending record (uploaded is 'false') unless one is in
    // flight or the login was offline.
    void UploadNextRecord();

    int requestsInFlight() const { return m_inFlight; }

private slots:
    void ReplyFinished(QNetworkReply *reply);

private:
    AsynNetCommunication();

    QNetworkAccessManager *m_manager = nullptr;
    int m_inFlight = 0;
};
