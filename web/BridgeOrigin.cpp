/*
 * Decides which documents get the script object. A frame's document address must be the embedded
 * offline page, or share scheme, host and effective port with the school server's base address.
 * For web documents, the engine's own security origin must also agree. Child frames are watched
 * here, and the page's main frame goes through Expose from its owner, so every window object
 * clearing re-checks the current address.
 */
#include "web/BridgeOrigin.h"

#include "core/ServerAddress.h"
#include "web/JsExtObj.h"

#include <QDebug>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSecurityOrigin>

namespace {
const char kOfflinePagePath[] = "/html/unconnect.html";

int portOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int fallback = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return url.port(fallback);
}

// A child frame's url() stays empty in this engine; its base address is the
// document's own address when its window object is cleared.
QUrl documentUrl(QWebFrame *frame)
{
    const QUrl url = frame->url();
    return url.isEmpty() ? frame->baseUrl() : url;
}

// The origin the engine itself enforces must agree with the address.
bool sameOrigin(const QWebSecurityOrigin &origin, const QUrl &url)
{
    QUrl originUrl;
    originUrl.setScheme(origin.scheme());
    originUrl.setHost(origin.host());
    // A non-positive origin port is left unset, so portOf then supplies the scheme's default.
    if (origin.port() > 0)
        originUrl.setPort(origin.port());
    return originUrl.scheme().compare(url.scheme(), Qt::CaseInsensitive) == 0
        && originUrl.host().compare(url.host(), Qt::CaseInsensitive) == 0 && portOf(originUrl) == portOf(url);
}
} // namespace

BridgeOrigin::BridgeOrigin(QWebPage *page)
    : QObject(page)
{
    connect(page, &QWebPage::frameCreated, this, &BridgeOrigin::FrameCreated);
}

bool BridgeOrigin::IsTrusted(const QUrl &url)
{
    // Only the exact offline page path with an empty host counts; any other embedded resource is
    // refused.
    if (url.scheme() == QLatin1String("qrc"))
        return url.host().isEmpty() && url.path() == QLatin1String(kOfflinePagePath);
    const QUrl school(SchoolServerBase());
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return scheme == school.scheme().toLower() && url.host().compare(school.host(), Qt::CaseInsensitive) == 0
        && portOf(url) == portOf(school);
}

void BridgeOrigin::Expose(QWebFrame *frame)
{
    if (!frame)
        return;
    const QUrl url = documentUrl(frame);
    const bool local = url.scheme() == QLatin1String("qrc");
    // An embedded offline page has no web origin to compare, so only web documents also need the
    // engine's origin to match.
    if (!IsTrusted(url) || (!local && !sameOrigin(frame->securityOrigin(), url))) {
        const QWebSecurityOrigin origin = frame->securityOrigin();
        qDebug() << "JsExtObj withheld from" << url.toString(QUrl::RemoveQuery) << "origin" << origin.scheme()
                 << origin.host() << origin.port();
        return;
    }
    frame->addToJavaScriptWindowObject(QStringLiteral("JsExtObj"), BridgeInstance());
}

void BridgeOrigin::FrameCreated(QWebFrame *frame)
{
    // The lambda captures the frame, so each child frame is checked against its own address every
    // time its window object is cleared.
    connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, [frame] { Expose(frame); });
}
