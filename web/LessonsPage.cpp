/*
 * Keeps the catalogue page's last http address that loaded successfully. A reload request returns
 * there, or goes to a freshly signed home address when no load has succeeded yet.
 */
#include "web/LessonsPage.h"

#include <QDebug>
#include <QUrl>
#include <QWebView>

LessonsPage::LessonsPage(QWidget *parent)
    : ServerWebPage(QStringLiteral("lessons"), QStringLiteral("Home/index"), QStringLiteral("webKejian"), parent)
{
    View()->setContextMenuPolicy(Qt::NoContextMenu);
    View()->setStyleSheet(QStringLiteral("background-color:none;"));
    LoadHome();
}

void LessonsPage::SwitchActive()
{
    // The catalogue keeps its place (open lesson, scroll) between visits.
}

void LessonsPage::ParseParam(const QString &pageParam)
{
    qDebug() << "LessonsPage::ParseParam" << pageParam;
    if (pageParam != QLatin1String("reload_page"))
        return;
    // With nothing remembered, the home address is built anew. Otherwise the stored address is
    // parsed with fromEncoded, so its percent escapes are taken as they are, not encoded again.
    if (m_lastUrl.isEmpty())
        LoadHome();
    else
        View()->setUrl(QUrl::fromEncoded(m_lastUrl.toUtf8()));
}

void LessonsPage::LoadFinished(bool ok)
{
    qDebug() << "LoadFinished";
    ServerWebPage::LoadFinished(ok);
}

void LessonsPage::JavaScriptWindowObjectCleared()
{
    qDebug() << "JavaScriptWindowObjectCleared";
    ServerWebPage::JavaScriptWindowObjectCleared();
}

void LessonsPage::RememberLoaded(const QString &url)
{
    m_lastUrl = url;
}
