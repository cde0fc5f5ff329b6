#pragma once

#include <QString>
#include <QVariant>

// Process-wide values shared by name (login state, current settings, ...).
// An unset name reads as an invalid QVariant. GUI thread only.
void SetAppValue(const QString &name, const QVariant &value);
QVariant AppValue(const QString &name);
