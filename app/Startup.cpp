/*
 * Start-up helpers that pick the command-line file, relaunch the executable after log-out, and
 * check the data folder, naming the folders tried when none works.
 */
#include "app/Startup.h"

#include "core/AppPaths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMessageBox>
#include <QProcess>

QString CandidatePathFromArguments(const QStringList &arguments)
{
    // Any other count, such as no file or two, gives an empty path.
    return arguments.size() == 2 ? arguments.at(1) : QString();
}

bool StartProgramAgain()
{
    const QString program = QCoreApplication::applicationFilePath();
    // No arguments are passed, so the new process starts with no candidate file.
    const bool started = QProcess::startDetached(program, QStringList());
    if (!started)
        qDebug() << "could not start the program again" << program;
    return started;
}

bool EnsureDataFolder()
{
    if (DataDirectoryUsable())
        return true;
    const QStringList tried = DataDirectoryCandidates();
    qDebug() << "no data folder can be used; tried" << tried;
    QMessageBox::critical(nullptr, QStringLiteral("错误"),
                          QStringLiteral("无法创建数据文件夹，客户端无法保存登录信息、设置和下载记录。\n\n已尝试：\n%1\n\n"
                                         "请确认这些文件夹可以写入且磁盘未满，然后重新启动客户端。")
                              .arg(tried.join(QLatin1Char('\n'))),
                          QMessageBox::Ok);
    return false;
}
