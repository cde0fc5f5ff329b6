/*
 * Only names the notices page; loading and fallback come from the base class.
 */
#include "web/MessagePage.h"

MessagePage::MessagePage(QWidget *parent)
    : ServerWebPage(QStringLiteral("message"), QStringLiteral("Center/Notice"), QStringLiteral("webView"), parent)
{
}
