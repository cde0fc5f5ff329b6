#pragma once

#include <QtGlobal>

// Debug lines of the code under test would cost more than the parsing and
// bury libFuzzer's own output; only fatal messages stay.
inline void QuietLog()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtFatalMsg)
            qt_message_output(type, QMessageLogContext(), message);
    });
}
