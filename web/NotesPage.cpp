/*
 * Names the notes page and starts its view blank until activation loads it.
 */
#include "web/NotesPage.h"

#include <QUrl>
#include <QWebView>

NotesPage::NotesPage(QWidget *parent)
    : ServerWebPage(QStringLiteral("notes"), QStringLiteral("Center/Notes"), QStringLiteral("webView"), parent)
{
    View()->setUrl(QUrl(QStringLiteral("about:blank")));
}
