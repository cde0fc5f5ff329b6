#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Collects every debug line written while it lives (from any thread), and
// still passes each on to the handler that was there before. One at a time.
class DebugLineCollector
{
public:
    DebugLineCollector();
    ~DebugLineCollector();
    DebugLineCollector(const DebugLineCollector &) = delete;
    DebugLineCollector &operator=(const DebugLineCollector &) = delete;

    QStringList Lines() const;
    bool Contains(const QString &line) const { return Lines().contains(line); }

private:
    static void Collect(QtMsgType type, const QMessageLogContext &context, const QString &message);

    mutable QMutex m_mutex;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
