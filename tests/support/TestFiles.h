#pragma once

#include <QByteArray>
#include <QString>

// Small file helpers the tests share.

// The whole file, or empty bytes when it cannot be read.
QByteArray ReadTestFile(const QString &path);
// Writes the file whole, creating its folder; optionally executable by its owner.
bool WriteTestFile(const QString &path, const QByteArray &content, bool executable = false);
// Copies a program, keeping its permissions, creating the target folder.
bool CopyExecutable(const QString &from, const QString &to);
