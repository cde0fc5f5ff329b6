#pragma once

#include "net/RequestUrl.h"

#include <QObject>
#include <QPointer>

class QNetworkAccessManager;
class QNetworkReply;
class WaitDialog;

// A blocking "Open" request for dialogs: Execute() sends it and waits inside
// a modal wait dialog (the only event loop running meanwhile), so the
// student sees what is happening and the window stays painted. It lives in
// the shell because of that dialog; everything it signs and sends is net/'s.
class NetCommunication : public QObject
{
    Q_OBJECT
public:
    // The wait dialog is centred on `parent` when that is a widget.
    explicit NetCommunication(QObject *parent = nullptr);
    ~NetCommunication() override;

    void SetBaseUrl(const QString &base) { m_base = base; }
    void SetAction(const QString &action) { m_action = action; }
    void SetParameters(const RequestParameters &parameters) { m_parameters = parameters; }
    void SetWaitText(const QString &text) { m_waitText = text; }
    void SetTimeout(int milliseconds) { m_timeout = milliseconds; }
    int timeout() const { return m_timeout; }

    // The reply body as UTF-8 text; empty on any failure or time-out.
    QString Execute();

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void ReplyFinished(QNetworkReply *reply);

private:
    QString m_replyText;
    QString m_base;
    QString m_action;
    RequestParameters m_parameters;
    QString m_waitText;
    QPointer<QNetworkReply> m_reply;
    QNetworkAccessManager *m_manager;
    WaitDialog *m_waitDialog = nullptr;
    int m_timeout = 10000;
    int m_timerId = -1;
};
