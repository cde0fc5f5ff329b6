#include "core/StartupProfile.h"

#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QPair>

#include <unistd.h>

namespace StartupProfile {

namespace {
struct Marks {
    bool enabled = false;
    // Milliseconds the process had lived when the clock started.
    double processAge = 0;
    QElapsedTimer clock;
    QList<QPair<double, QString>> marks;
};

Marks &marks()
{
    static Marks instance;
    return instance;
}

// How long ago the kernel created this process: its start time in clock
// ticks since boot against the time since boot, both from /proc. The
// dynamic loader's work before main() is part of the start.
double processAgeMs()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    QFile uptime(QStringLiteral("/proc/uptime"));
    if (!stat.open(QIODevice::ReadOnly) || !uptime.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The command name may hold spaces: the fields after it follow its ")".
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // Field 22 of the whole line is the 20th after the name.
    if (fields.size() < 20)
        return 0;
    const double startTicks = fields.at(19).toDouble();
    const double upSeconds = uptime.readAll().split(' ').value(0).toDouble();
    const double ticks = double(sysconf(_SC_CLK_TCK));
    if (ticks <= 0 || upSeconds <= 0)
        return 0;
    return qMax(0.0, (upSeconds - startTicks / ticks) * 1000.0);
}
} // namespace

void Enable()
{
    Marks &m = marks();
    if (m.enabled)
        return;
    m.enabled = true;
    m.processAge = processAgeMs();
    m.clock.start();
    m.marks.append({m.processAge, QStringLiteral("process created to main()")});
}

bool IsEnabled()
{
    return marks().enabled;
}

void Mark(const char *step)
{
    if (marks().enabled)
        Mark(QString::fromUtf8(step));
}

void Mark(const QString &step)
{
    Marks &m = marks();
    if (!m.enabled)
        return;
    m.marks.append({m.processAge + m.clock.nsecsElapsed() / 1e6, step});
}

QString Report()
{
    QString text;
    double last = 0;
    for (const auto &mark : qAsConst(marks().marks)) {
        text += QStringLiteral("startup %1 %2 %3\n")
                    .arg(mark.first, 0, 'f', 1)
                    .arg(mark.first - last, 0, 'f', 1)
                    .arg(mark.second);
        last = mark.first;
    }
    return text;
}

} // namespace StartupProfile
