/*
 * Registers with TopPageFactory a maker for the "lessons" and "user" names; each lambda builds its
 * page under the given parent.
 */
#include "web/WebPageMakers.h"

#include "shell/TopPageFactory.h"
#include "web/LessonsPage.h"
#include "web/UserPage.h"

void SetWebPageMakers()
{
    TopPageFactory::SetMaker(QStringLiteral("lessons"), [](QWidget *parent) { return new LessonsPage(parent); });
    TopPageFactory::SetMaker(QStringLiteral("user"), [](QWidget *parent) { return new UserPage(parent); });
}
