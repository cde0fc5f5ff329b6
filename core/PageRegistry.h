#pragma once

#include <QObject>
#include <QString>

// Pages register under a short name ("player", "download", ...) so that other
// parts can reach them by name and call them through the meta-object system.
void RegisterPage(const QString &name, QObject *page);
QObject *FindPage(const QString &name);
