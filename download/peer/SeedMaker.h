#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Makes a seed file for a file or a folder of files, with web seeds, the way
// the school publishes its lessons; used by tests and benchmarks that need
// their own seeds. Empty on failure.
class SeedMaker
{
public:
    static QByteArray Make(const QString &path, const QStringList &webSeeds);
};
