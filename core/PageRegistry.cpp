#include "core/PageRegistry.h"

#include <QHash>
#include <QPointer>

namespace {
QHash<QString, QPointer<QObject>> &pages()
{
    static QHash<QString, QPointer<QObject>> table;
    return table;
}
} // namespace

void RegisterPage(const QString &name, QObject *page)
{
    pages().insert(name, page);
}

QObject *FindPage(const QString &name)
{
    // QPointer: a page destroyed with its window must not be handed out again.
    return pages().value(name).data();
}
