/*
 * Registers this program as the opener of its own MIME type for the current user, and reports
 * whether it still is. SetFileAssociation writes or deletes a MIME package and a hidden desktop
 * entry under the data home. It then edits only this type's line in the defaults group of
 * mimeapps.list and starts update-mime-database in the background. IsFileAssociated reads the same
 * files back.
 */
#include "platform/FileAssociation.h"

#include "core/AppPaths.h"
#include "platform/DesktopEntryExec.h"
#include "platform/XdgPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {
const char kMimeType[] = "application/x-vantro";
const char kDesktopFile[] = "vantro-open.desktop";
const char kDefaultsGroup[] = "[Default Applications]";

QString mimePackagePath() { return XdgDataHome() + QStringLiteral("/mime/packages/vantro.xml"); }
QString desktopEntryPath() { return XdgDataHome() + QStringLiteral("/applications/") + QLatin1String(kDesktopFile); }
QString mimeAppsPath() { return XdgConfigHome() + QStringLiteral("/mimeapps.list"); }

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// mimeapps.list is shared with every other program: change only our line in
// the defaults group and keep everything else as it was.
QByteArray withDefault(const QByteArray &original, bool on)
{
    const QByteArray ourKey = QByteArray(kMimeType) + '=';
    // When the text ends in a newline the split yields an empty last element; dropping it keeps
    // the join below from adding one more blank line on every call.
    QList<QByteArray> lines = original.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QList<QByteArray> out;
    bool inDefaults = false;
    bool written = false;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        // Reaching the header that closes the defaults group puts our line at the end of that
        // group, just before the next header.
        if (trimmed.startsWith('[')) {
            if (inDefaults && on && !written) {
                out.append(ourKey + kDesktopFile);
                written = true;
            }
            inDefaults = trimmed == kDefaultsGroup;
        }
        // Any existing value for this MIME type in the defaults group is dropped, ours or another
        // program's, so at most one remains; with on=false this is the whole removal.
        if (inDefaults && trimmed.startsWith(ourKey))
            continue;
        out.append(line);
    }
    // Example: for "[Added Associations]\nx=y\n" no defaults group was seen, so the header and
    // then our line are appended. If the file ended inside the defaults group, only our line is
    // appended.
    if (on && !written) {
        if (!inDefaults)
            out.append(kDefaultsGroup);
        out.append(ourKey + kDesktopFile);
    }
    QByteArray text = out.join('\n');
    if (!text.isEmpty())
        text += '\n';
    return text;
}

// True only for an exact trimmed match inside the defaults group; a missing file reads as empty
// and gives false.
bool defaultIsOurs()
{
    const QList<QByteArray> lines = readFile(mimeAppsPath()).split('\n');
    bool inDefaults = false;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('['))
            inDefaults = trimmed == kDefaultsGroup;
        else if (inDefaults && trimmed == QByteArray(kMimeType) + '=' + kDesktopFile)
            return true;
    }
    return false;
}

void refreshMimeDatabase()
{
    const QString mimeFolder = XdgDataHome() + QStringLiteral("/mime");
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("update-mime-database"));
    // Skipped when the tool is not installed or no package folder exists; detached, so the caller
    // never waits for the rebuild.
    if (!tool.isEmpty() && QFileInfo(mimeFolder + QStringLiteral("/packages")).isDir())
        QProcess::startDetached(tool, {mimeFolder});
}
} // namespace

bool IsFileAssociated()
{
    const QByteArray entry = readFile(desktopEntryPath());
    bool hasCommand = false;
    for (const QByteArray &line : entry.split('\n')) {
        if (line.startsWith("Exec=") && !line.mid(5).trimmed().isEmpty())
            hasCommand = true;
    }
    return hasCommand && defaultIsOurs();
}

void SetFileAssociation(bool on)
{
    qDebug() << "SetFileAssociation" << on;
    if (on) {
        const QByteArray mimePackage =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
            "  <mime-type type=\"" + QByteArray(kMimeType) + "\">\n"
            "    <comment>Vantro lesson video</comment>\n"
            "    <glob pattern=\"*.vantro\"/>\n"
            "  </mime-type>\n"
            "</mime-info>\n";
        // The %f field code lets the desktop environment pass a single file path as the program's
        // argument.
        const QByteArray entry = "[Desktop Entry]\n"
                                 "Type=Application\n"
                                 "Name=Vantro\n"
                                 "NoDisplay=true\n"
                                 "MimeType=" + QByteArray(kMimeType) + ";\n"
                                 "Exec=" + DesktopEntryExec::Value(QCoreApplication::applicationFilePath(), "%f") + "\n";
        WriteTextFileAtomically(mimePackagePath(), mimePackage);
        WriteTextFileAtomically(desktopEntryPath(), entry);
    } else {
        QFile::remove(mimePackagePath());
        QFile::remove(desktopEntryPath());
    }
    const QByteArray original = readFile(mimeAppsPath());
    const QByteArray updated = withDefault(original, on);
    // Writing only on a change leaves the shared file alone when nothing differs, e.g. when
    // switching off an association that was never set.
    if (updated != original)
        WriteTextFileAtomically(mimeAppsPath(), updated);
    // Also runs after removal, so the rebuilt database drops the type once its package file is
    // gone.
    refreshMimeDatabase();
}
