/*
 * Turns autostart with the desktop session on and off by writing or removing one desktop entry in
 * the user's autostart folder. The Exec line is written and read back through DesktopEntryExec, so
 * a program path with blanks, quotes or '%' survives the round trip. Autostart counts as on only
 * while that entry names a file that exists.
 */
#include "platform/AutoStart.h"

#include "core/AppPaths.h"
#include "platform/DesktopEntryExec.h"
#include "platform/XdgPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

namespace {
QString entryPath()
{
    return XdgConfigHome() + QStringLiteral("/autostart/vantro.desktop");
}

// The program of the entry's Exec line.
QString execProgram(const QByteArray &entry)
{
    for (const QByteArray &line : entry.split('\n')) {
        // The first Exec line wins. Only the first argument, with its quoting undone, is taken as
        // the program.
        if (line.startsWith("Exec="))
            return DesktopEntryExec::Program(line.mid(5));
    }
    return QString();
}
} // namespace

bool IsAutoStart()
{
    QFile file(entryPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QString program = execProgram(file.readAll());
    // An entry left behind after the program file has gone reads as off.
    return FileExists(program);
}

void SetAutoStart(bool on)
{
    qDebug() << "SetAutoStart" << on;
    if (!on) {
        QFile::remove(entryPath());
        return;
    }
    // The running executable's own path is written, so the entry starts whichever copy switched
    // autostart on.
    const QString program = QCoreApplication::applicationFilePath();
    const QByteArray entry = "[Desktop Entry]\n"
                             "Type=Application\n"
                             "Name=Vantro\n"
                             "Exec=" + DesktopEntryExec::Value(program) + "\n"
                             "X-GNOME-Autostart-enabled=true\n";
    WriteTextFileAtomically(entryPath(), entry);
}
