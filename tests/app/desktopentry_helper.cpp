// Writes the autostart and association entries as the client does, from
// wherever it was copied to; started through an entry, it records how.
#include "platform/AutoStart.h"
#include "platform/FileAssociation.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == QLatin1String("--write-entries")) {
        SetAutoStart(true);
        SetFileAssociation(true);
        std::printf("%d %d\n", int(IsAutoStart()), int(IsFileAssociated()));
        return 0;
    }
    QFile marker(qEnvironmentVariable("VANTRO_LAUNCH_MARKER"));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Append))
        return 1;
    marker.write((QStringList{QCoreApplication::applicationFilePath()} + arguments.mid(1)).join(QLatin1Char('\n')).toUtf8()
                 + "\n--\n");
    return 0;
}
