/*
 * Keeps one process-wide table from page name to maker and builds pages from it. Create falls back
 * to a PlaceholderPage when a name has no maker, has an empty one, or has one that returns null.
 */
#include "shell/TopPageFactory.h"

#include "shell/PlaceholderPage.h"

#include <QDebug>
#include <QHash>

namespace {
QHash<QString, TopPageFactory::Maker> &makers()
{
    static QHash<QString, TopPageFactory::Maker> table;
    return table;
}
} // namespace

void TopPageFactory::SetMaker(const QString &name, Maker maker)
{
    // Registering a name again replaces its earlier maker.
    makers().insert(name, std::move(maker));
}

void TopPageFactory::ClearMakers()
{
    makers().clear();
}

QWidget *TopPageFactory::Create(const QString &name, QWidget *parent)
{
    const auto found = makers().constFind(name);
    if (found != makers().constEnd() && *found) {
        if (QWidget *page = (*found)(parent))
            return page;
        qDebug("TopPageFactory: the maker of \"%s\" made no page", qPrintable(name));
    }
    return new PlaceholderPage(name, parent);
}
