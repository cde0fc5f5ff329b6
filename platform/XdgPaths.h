#pragma once

#include <QString>

// $XDG_CONFIG_HOME (default ~/.config) and $XDG_DATA_HOME (default
// ~/.local/share), read at every call so that tests can point them elsewhere.
QString XdgConfigHome();
QString XdgDataHome();

// Writes the whole file through a temporary and a rename, creating folders.
bool WriteTextFileAtomically(const QString &path, const QByteArray &content);
