/*
 * Stores the values in one hash created on first use; setting a name again replaces its value.
 */
#include "core/AppValues.h"

#include <QHash>

namespace {
QHash<QString, QVariant> &values()
{
    static QHash<QString, QVariant> table;
    return table;
}
} // namespace

void SetAppValue(const QString &name, const QVariant &value)
{
    values().insert(name, value);
}

QVariant AppValue(const QString &name)
{
    return values().value(name);
}
