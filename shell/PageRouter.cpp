/*
 * Walks a page address segment by segment, starting from the main window, and splits each segment
 * at its first "::" into a name and a parameter. Example: "page:/user/download::3" first queues
 * SwitchPage("user") on the main window and moves to the page registered as "user". It then queues
 * SwitchPage("download") on that page, moves to the "download" page and queues ParseParam("3")
 * there.
 */
#include "shell/PageRouter.h"

#include "shell/MainWidgetPointer.h"
#include "core/PageRegistry.h"

#include <QDebug>
#include <QMetaObject>
#include <QWidget>

void PageRouter::Route(const QString &address)
{
    static const QString prefix = QStringLiteral("page:/");
    if (!address.startsWith(prefix)) {
        qDebug() << "PageRouter: not a page address" << address;
        return;
    }
    qDebug() << "PageRouter::Route" << address;

    QObject *current = MainWidgetInstance();
    if (!current)
        qDebug() << "PageRouter: no main window for" << address;
    const QStringList segments = address.mid(prefix.size()).split(QLatin1Char('/'));
    for (const QString &segment : segments) {
        if (!current)
            break;
        const int separator = segment.indexOf(QLatin1String("::"));
        const QString name = separator < 0 ? segment : segment.left(separator);
        const QString parameter = separator < 0 ? QString() : segment.mid(separator + 2);

        // Queued: the caller may be the page that is about to be switched away.
        if (!QMetaObject::invokeMethod(current, "SwitchPage", Qt::QueuedConnection, Q_ARG(QString, name)))
            qDebug() << "PageRouter: no SwitchPage on" << current;

        // The walk stops at a name with no registered widget; an empty segment, such as one from a
        // trailing slash, stops it without a log line.
        current = qobject_cast<QWidget *>(FindPage(name));
        if (!current) {
            if (!name.isEmpty())
                qDebug() << "PageRouter: no page registered as" << name;
            break;
        }
        if (!parameter.isEmpty()
            && !QMetaObject::invokeMethod(current, "ParseParam", Qt::QueuedConnection, Q_ARG(QString, parameter)))
            qDebug() << "PageRouter: no ParseParam on" << name;
    }
}
