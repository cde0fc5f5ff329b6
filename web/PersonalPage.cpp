/*
 * Only names the personal page; its behaviour is the base class's.
 */
#include "web/PersonalPage.h"

PersonalPage::PersonalPage(QWidget *parent)
    : ServerWebPage(QStringLiteral("personal"), QStringLiteral("Center/Users"), QStringLiteral("webView"), parent)
{
}
