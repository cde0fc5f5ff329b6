/*
 * Sends one GET built from the base address, the action and the parameters. It then blocks in a
 * local event loop until one of three things happens: ReplyFinished stores the body, the timer
 * aborts the reply, or the wait dialog is closed. The wait dialog supplies that loop when a wait
 * text is set; otherwise a plain QEventLoop does. m_reply marks a running request, and whichever
 * path clears it first decides the outcome. A reply still set after the loop is aborted as
 * abandoned.
 */
#include "shell/NetCommunication.h"

#include "shell/WaitDialog.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimerEvent>

NetCommunication::NetCommunication(QObject *parent)
    : QObject(parent)
    , m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::finished, this, &NetCommunication::ReplyFinished);
}

NetCommunication::~NetCommunication()
{
    if (m_reply)
        m_reply->abort();
}

QString NetCommunication::Execute()
{
    if (m_reply) {
        qDebug() << "NetCommunication: a request of" << m_action << "is still running; not sending another";
        // A nested call made while waiting returns empty text at once instead of replacing the
        // running reply.
        return QString();
    }
    m_replyText.clear();
    const QString address = BuildRequestUrl(m_base, QStringLiteral("Open"), m_action, m_parameters);
    qDebug() << "NetCommunication::Execute" << address;

    m_reply = m_manager->get(QNetworkRequest(RequestUrlFromText(address)));
    m_timerId = startTimer(m_timeout);

    if (!m_waitText.isEmpty()) {
        WaitDialog dialog(qobject_cast<QWidget *>(parent()));
        dialog.SetText(m_waitText);
        m_waitDialog = &dialog;
        // Skips the dialog when m_reply is already cleared, because ReplyFinished could then no
        // longer accept the dialog and end it.
        if (m_reply)
            dialog.exec();
        m_waitDialog = nullptr;
    } else {
        // Without a text there is nothing to show, but the reply still
        // needs an event loop to arrive in.
        QEventLoop loop;
        connect(m_reply.data(), &QNetworkReply::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        loop.exec();
    }

    if (m_timerId != -1)
        killTimer(m_timerId);
    m_timerId = -1;
    if (m_reply) {
        // The wait dialog was closed by someone else: this reply is no longer wanted.
        qDebug() << "NetCommunication: request of" << m_action << "abandoned";
        QNetworkReply *abandoned = m_reply;
        m_reply = nullptr;
        abandoned->abort();
    }
    return m_replyText;
}

void NetCommunication::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timerId) {
        QObject::timerEvent(event);
        return;
    }
    if (m_reply) {
        qDebug() << "NetCommunication: time-out after" << m_timeout << "ms for" << m_action;
        // Aborting makes the manager emit finished with an error, so ReplyFinished clears the text
        // and ends the wait.
        m_reply->abort();
    } else {
        killTimer(m_timerId);
        m_timerId = -1;
    }
}

void NetCommunication::ReplyFinished(QNetworkReply *reply)
{
    reply->deleteLater();
    // A late reply from an abandoned request is only deleted, so it cannot overwrite the current
    // request's text or close its dialog.
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    if (m_timerId != -1) {
        killTimer(m_timerId);
        m_timerId = -1;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << "NetCommunication: request failed" << reply->errorString();
        m_replyText.clear();
    } else {
        m_replyText = QString::fromUtf8(reply->readAll());
        qDebug() << "NetCommunication: reply" << m_replyText;
    }
    if (m_waitDialog)
        m_waitDialog->accept();
}
