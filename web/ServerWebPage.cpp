#include "web/ServerWebPage.h"

#include "core/AppValues.h"
#include "core/PageRegistry.h"
#include "core/ServerAddress.h"
#include "net/RequestUrl.h"
#include "store/ValueNames.h"
#include "web/BridgeOrigin.h"
#include "web/LoadFailureWatch.h"

#include <QDateTime>
#include <QDebug>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

ServerWebPage::ServerWebPage(const QString &registeredName, const QString &pagePath, const QString &viewName,
                             QWidget *parent)
    : QWidget(parent)
    , m_pagePath(pagePath)
    , m_view(new QWebView(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view->setObjectName(viewName);
    m_watch = new LoadFailureWatch(m_view);
    m_view->setPage(m_watch);
    layout->addWidget(m_view);
    RegisterPage(registeredName, this);

    new BridgeOrigin(m_view->page());
    connect(m_view, &QWebView::loadFinished, this, &ServerWebPage::LoadFinished);
    connect(m_view->page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this,
            &ServerWebPage::JavaScriptWindowObjectCleared);
}

ServerWebPage::~ServerWebPage()
{
    // A view destroyed in the middle of a load reports it as failed; by then
    // this page is half gone and must not answer with the offline page.
    disconnect(m_view, nullptr, this, nullptr);
    disconnect(m_view->page()->mainFrame(), nullptr, this, nullptr);
}

QString ServerWebPage::HomeUrl() const
{
    RequestParameters parameters;
    parameters.insert(QStringLiteral("usermark"), QStringLiteral("plzk0"));
    parameters.insert(QStringLiteral("user"), AppValue(ValueNames::kUserName).toString());
    parameters.insert(QStringLiteral("pwd"), AppValue(ValueNames::kPassword).toString());
    parameters.insert(QStringLiteral("timestamp"), QString::number(QDateTime::currentMSecsSinceEpoch()));
    return BuildRequestUrl(SchoolServerBase(), QStringLiteral("html"), m_pagePath, parameters);
}

void ServerWebPage::LoadHome()
{
    m_view->setUrl(QUrl::fromEncoded(HomeUrl().toUtf8()));
}

QString ServerWebPage::OfflineUrl(const QString &homeUrl)
{
    // Appended as it is: the offline page takes everything after "url=".
    return QStringLiteral("qrc:/html/unconnect.html?url=") + homeUrl;
}

void ServerWebPage::SwitchActive()
{
    LoadHome();
}

void ServerWebPage::SwitchUnActive()
{
}

void ServerWebPage::LoadFinished(bool ok)
{
    const QString url = m_view->url().toString();
    // The offline page and other local pages are never remembered nor
    // replaced, so a failing fallback cannot loop.
    if (!url.startsWith(QLatin1String("http")))
        return;
    if (ok) {
        RememberLoaded(url);
        return;
    }
    // A quick tab switch reloads the page while the last load is still on
    // its way: that load was cut short, the view is already loading the new
    // one, and nothing failed.
    if (!m_watch->MainFrameFailed()) {
        qDebug() << "page load cut short by a newer one:" << m_pagePath;
        return;
    }
    qDebug() << "page load failed, showing the offline page:" << m_pagePath;
    m_view->setUrl(QUrl::fromEncoded(OfflineUrl(HomeUrl()).toUtf8()));
}

void ServerWebPage::JavaScriptWindowObjectCleared()
{
    BridgeOrigin::Expose(m_view->page()->mainFrame());
}

void ServerWebPage::RememberLoaded(const QString &)
{
}
