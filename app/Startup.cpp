#include "app/Startup.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

QString CandidatePathFromArguments(const QStringList &arguments)
{
    return arguments.size() == 2 ? arguments.at(1) : QString();
}

bool StartProgramAgain()
{
    const QString program = QCoreApplication::applicationFilePath();
    const bool started = QProcess::startDetached(program, QStringList());
    if (!started)
        qDebug() << "could not start the program again" << program;
    return started;
}
