/*
 * Tells a real main-frame failure from a cut-short load. It claims the error page extension and
 * sets a flag whenever the engine asks for it on the main frame; every loadStarted clears the
 * flag.
 */
#include "web/LoadFailureWatch.h"

#include <QDebug>
#include <QWebFrame>

LoadFailureWatch::LoadFailureWatch(QObject *parent)
    : QWebPage(parent)
{
    connect(this, &QWebPage::loadStarted, this, [this] { m_mainFrameFailed = false; });
}

bool LoadFailureWatch::supportsExtension(Extension extension) const
{
    return extension == ErrorPageExtension || QWebPage::supportsExtension(extension);
}

bool LoadFailureWatch::extension(Extension extension, const ExtensionOption *option, ExtensionReturn *output)
{
    if (extension != ErrorPageExtension)
        return QWebPage::extension(extension, option, output);
    const auto *error = static_cast<const ErrorPageExtensionOption *>(option);
    // Errors of child frames leave the flag alone, so a failing embedded frame does not send the
    // whole view to the offline page.
    if (error && error->frame == mainFrame()) {
        qDebug() << "page load error" << error->domain << error->error << error->errorString
                 << error->url.toString(QUrl::RemoveQuery);
        m_mainFrameFailed = true;
    }
    // No page of the engine's own: the view's owner decides what to show.
    return false;
}
