#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantMap>

// What the school's pages may ask of the client from their scripts, as the
// script object "JsExtObj". It keeps nothing itself: answers come from the
// application values and the student's database, requests go to the router,
// the download queue and the pages registered by name.
class JsExtObj : public QObject
{
    Q_OBJECT
public:
    explicit JsExtObj(QObject *parent = nullptr);

    // "page:/..." addresses, for example "page:/user/download/downall".
    Q_INVOKABLE void CallPage(const QVariant &name);
    Q_INVOKABLE void DownloadVideo(const QVariant &videoId, const QVariant &videoName);
    // {"id", "status", "totalsize", "downsize"} of the video's row; empty
    // when there is not exactly one row.
    Q_INVOKABLE QVariantMap GetVideoInfo(const QVariant &videoId);
    Q_INVOKABLE QVariant GetUserName();
    Q_INVOKABLE QVariant GetPassword();
    // Opens a web address in the system's browser.
    Q_INVOKABLE void OpenWindow(const QVariant &url);
    // Hands the video to the page registered as "player"; does not switch to it.
    Q_INVOKABLE void PlayVideo(const QVariant &videoId);
    // The unread notices count for the user centre's badge.
    Q_INVOKABLE void NotifyNews(const QVariant &num);
};

// The one bridge of the process, created on first use and kept to the end.
JsExtObj *BridgeInstance();
