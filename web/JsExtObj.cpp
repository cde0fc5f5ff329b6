/*
 * Implements the script object's calls as thin forwards. Each call logs its arguments, converts
 * the script values to strings or integers, and hands them to the router, the download queue, the
 * video table, the application values or a page found by registered name. Calls aimed at a page
 * invoke its method by name, so a missing page or method is only logged.
 */
#include "web/JsExtObj.h"

#include "core/AppValues.h"
#include "core/PageRegistry.h"
#include "download/DownloadQueue.h"
#include "shell/PageRouter.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"

#include <QDebug>
#include <QDesktopServices>
#include <QMetaObject>
#include <QUrl>

JsExtObj *BridgeInstance()
{
    // Never deleted: views may still hold it while the application goes down.
    static JsExtObj *instance = new JsExtObj;
    return instance;
}

JsExtObj::JsExtObj(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("JsExtObj"));
}

void JsExtObj::CallPage(const QVariant &name)
{
    qDebug() << "CallPage" << name;
    PageRouter::Route(name.toString());
}

void JsExtObj::DownloadVideo(const QVariant &videoId, const QVariant &videoName)
{
    qDebug() << "DownloadVideo" << videoId;
    const QString id = videoId.toString();
    // An empty id queues nothing; the name is passed on even when empty.
    if (id.isEmpty()) {
        qDebug() << "DownloadVideo: no video id";
        return;
    }
    DownloadQueue::Instance()->AddDownload(id, videoName.toString());
}

QVariantMap JsExtObj::GetVideoInfo(const QVariant &videoId)
{
    qDebug() << "GetVideoInfo" << videoId;
    QVariantList rows;
    // The id comes from a web page: bound, never pasted into the statement.
    SelectVideos(QStringLiteral("where id = :id"),
                 {QStringLiteral("id"), QStringLiteral("totalsize"), QStringLiteral("downsize"),
                  QStringLiteral("status")},
                 rows, {{QStringLiteral(":id"), videoId.toString()}});
    // No row or several rows for the id both give an empty map.
    if (rows.size() != 1)
        return QVariantMap();
    const QVariantMap row = rows.first().toMap();
    QVariantMap info;
    // Copies just these four columns by name, so the map's keys are the same whatever else the row
    // holds.
    for (const char *key : {"id", "status", "totalsize", "downsize"})
        info.insert(QLatin1String(key), row.value(QLatin1String(key)));
    return info;
}

QVariant JsExtObj::GetUserName()
{
    qDebug() << "GetUserName";
    return AppValue(ValueNames::kUserName);
}

QVariant JsExtObj::GetPassword()
{
    qDebug() << "GetPassword";
    return AppValue(ValueNames::kPassword);
}

void JsExtObj::OpenWindow(const QVariant &url)
{
    qDebug() << "OpenWindow" << url;
    const QUrl address(url.toString());
    // Only web addresses: anything else would run whatever program the
    // system associates with a file or scheme a page chose.
    const QString scheme = address.scheme().toLower();
    // An address with no scheme, such as a bare host name, has an empty scheme and is refused as
    // well.
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        qDebug() << "OpenWindow: not a web address" << url;
        return;
    }
    if (!QDesktopServices::openUrl(address))
        qDebug() << "OpenWindow: no browser opened" << address;
}

void JsExtObj::PlayVideo(const QVariant &videoId)
{
    qDebug() << "PlayVideo" << videoId;
    QObject *player = FindPage(QStringLiteral("player"));
    if (!player) {
        qDebug() << "PlayVideo: no player page";
        return;
    }
    // The call fails, and is only logged, when the page has no invokable method of that name
    // taking one QString.
    if (!QMetaObject::invokeMethod(player, "PlayVideo", Q_ARG(QString, videoId.toString())))
        qDebug() << "PlayVideo: the player page has no PlayVideo";
}

void JsExtObj::NotifyNews(const QVariant &num)
{
    qDebug() << "NotifyNews" << num;
    QObject *user = FindPage(QStringLiteral("user"));
    if (!user) {
        qDebug() << "NotifyNews: no user page";
        return;
    }
    if (!QMetaObject::invokeMethod(user, "NotifyNews", Q_ARG(int, num.toInt())))
        qDebug() << "NotifyNews: the user page has no NotifyNews";
    // The count is stored even without a user page, because UserPage reads it when constructed to
    // draw the badge.
    SetAppValue(ValueNames::kUserNotice, num);
}
