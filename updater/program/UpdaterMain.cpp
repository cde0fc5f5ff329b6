// The updater program: "Updater 0 <program folder>/", started by the updater
// library just before it ends the client.
#include "updater/InstallJournal.h"
#include "updater/program/UpdateJob.h"
#include "updater/program/UpdaterWindow.h"

#include <QApplication>
#include <QDebug>

#include <csignal>

namespace {

QString ProgramFolderFrom(const QStringList &arguments)
{
    QString folder = arguments.size() >= 3 ? arguments.at(2).trimmed() : QCoreApplication::applicationDirPath();
    if (folder.startsWith(QLatin1Char('"')) && folder.endsWith(QLatin1Char('"')) && folder.size() >= 2)
        folder = folder.mid(1, folder.size() - 2).trimmed();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

int main(int argc, char *argv[])
{
    // The output handles come from the client, which is gone: a closed pipe
    // must not end the update half-way.
    std::signal(SIGPIPE, SIG_IGN);
    // Tests cut an install short at a chosen step to see it recovered.
    bool killStepSet = false;
    const int killStep = qEnvironmentVariableIntValue("VANTRO_UPDATER_TEST_KILL_AT_STEP", &killStepSet);
    if (killStepSet)
        InstallJournal::SetStepHook([killStep](int step) {
            if (step == killStep)
                std::raise(SIGKILL);
        });
    QApplication application(argc, argv);
    const QString programFolder = ProgramFolderFrom(QCoreApplication::arguments());

    UpdaterWindow window;
    UpdateJob job(programFolder);
    QObject::connect(&job, &UpdateJob::statusChanged, &window, &UpdaterWindow::SetStatus);
    QObject::connect(&job, &UpdateJob::progressChanged, &window, &UpdaterWindow::SetProgress);
    QObject::connect(&job, &UpdateJob::finished, &application,
                     [&application](bool installed) { application.exit(installed ? 0 : 1); });
    window.show();
    QMetaObject::invokeMethod(&job, &UpdateJob::Start, Qt::QueuedConnection);
    return application.exec();
}
