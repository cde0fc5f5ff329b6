// The history's records come from the server's list and the local store:
// their watch times, lengths and positions are text from outside. Reading,
// ordering and the progress figure take any text.
#include "fuzz/QuietLog.h"
#include "history/HistoryRecords.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QuietLog();
    return 0;
}

// Input: fields separated by newlines, taken four at a time as
// watchtime, videotime, playtime, id; records alternate between the
// server's list and the local ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QStringList fields =
        QString::fromUtf8(reinterpret_cast<const char *>(data), int(size)).split(QLatin1Char('\n'));
    QVariantMap server;
    QVariantList local;
    for (int i = 0; i + 3 < fields.size(); i += 4) {
        const QVariantMap record{{QStringLiteral("watchtime"), fields.at(i)},
                                 {QStringLiteral("videotime"), fields.at(i + 1)},
                                 {QStringLiteral("playtime"), fields.at(i + 2)},
                                 {QStringLiteral("id"), fields.at(i + 3)}};
        (void)HistoryRecords::ReadWatchTime(fields.at(i));
        (void)HistoryRecords::Progress(record);
        if ((i / 4) % 2)
            local.append(record);
        else
            server.insert(fields.at(i + 3), record);
    }
    const QVariantList merged = HistoryRecords::Merge(server, local);
    if (merged.size() > server.size() + local.size())
        std::abort();
    return 0;
}
