/*
 * Captures Qt log messages through a process-wide handler that finds the live collector through
 * g_active, so only one collector can exist at a time.
 */
#include "tests/support/DebugLineCollector.h"

#include <QMutexLocker>

namespace {
DebugLineCollector *g_active = nullptr;
}

DebugLineCollector::DebugLineCollector()
{
    Q_ASSERT(!g_active);
    g_active = this;
    m_previous = qInstallMessageHandler(&DebugLineCollector::Collect);
}

DebugLineCollector::~DebugLineCollector()
{
    qInstallMessageHandler(m_previous);
    g_active = nullptr;
}

QStringList DebugLineCollector::Lines() const
{
    QMutexLocker lock(&m_mutex);
    return m_lines;
}

void DebugLineCollector::Collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    DebugLineCollector *collector = g_active;
    if (!collector)
        return;
    {
        QMutexLocker lock(&collector->m_mutex);
        collector->m_lines.append(message);
    }
    // The lock is released before forwarding, so the mutex is held only for the append.
    if (collector->m_previous)
        collector->m_previous(type, context, message);
}
