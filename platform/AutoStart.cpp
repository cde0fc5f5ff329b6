#include "platform/AutoStart.h"

#include "core/AppPaths.h"
#include "platform/XdgPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QRegularExpression>

namespace {
QString entryPath()
{
    return XdgConfigHome() + QStringLiteral("/autostart/vantro.desktop");
}

// The program of an Exec line, quoted or not.
QString execProgram(const QString &entry)
{
    static const QRegularExpression line(QStringLiteral("^Exec=(\"([^\"]*)\"|(\\S+))"),
                                         QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = line.match(entry);
    if (!match.hasMatch())
        return QString();
    return match.captured(2).isEmpty() ? match.captured(3) : match.captured(2);
}
} // namespace

bool IsAutoStart()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString program = execProgram(QString::fromUtf8(file.readAll()));
    return FileExists(program);
}

void SetAutoStart(bool on)
{
    qDebug() << "SetAutoStart" << on;
    if (!on) {
        QFile::remove(entryPath());
        return;
    }
    const QString program = QCoreApplication::applicationFilePath();
    const QByteArray entry = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vantro\n"
                             "Exec=\"" + program.toUtf8() + "\"\n"
                             "X-GNOME-Autostart-enabled=true\n";
    WriteTextFileAtomically(entryPath(), entry);
}
