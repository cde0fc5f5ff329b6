// Saves watch positions the way the player does, one commit each, and prints
// "<video id> <position>" once each save has returned, until it is killed.
#include "core/AppValues.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 3)
        return 2;
    SetAppValue(ValueNames::kUserName, arguments.at(1));
    qint64 position = arguments.at(2).toLongLong();
    for (;; ++position) {
        const QString videoId = QStringLiteral("video%1").arg(position % 16);
        UpdateVideo(videoId,
                    {{QStringLiteral("playtime"), position},
                     {QStringLiteral("watchtime"), QDateTime::currentDateTime().toString(Qt::ISODate)},
                     {QStringLiteral("title"), QStringLiteral("第%1课").arg(position)},
                     {QStringLiteral("uploaded"), false}},
                    true);
        std::printf("%s %lld\n", qPrintable(videoId), static_cast<long long>(position));
        std::fflush(stdout);
    }
}
