/*
 * Shows the package-manager upgrade notice. The box Show makes is remembered in g_notice, so a
 * second call while it is open only replaces its text and raises it. The box takes the main window
 * as parent and stays non-modal when that window exists; otherwise it is application-modal and on
 * top.
 */
#include "app/PackageUpdateNotice.h"

#include "shell/MainWidgetPointer.h"

#include <QDebug>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace {
// Guarded pointer: it becomes null when the box, deleted on close, goes away, so the next Show
// makes a new one.
QPointer<QMessageBox> g_notice;
}

QString PackageUpdateNotice::Caption()
{
    return QStringLiteral("通知");
}

QString PackageUpdateNotice::PackageName()
{
    // The name packaging/CMakeLists.txt gives the package.
    return QStringLiteral("vantro");
}

QString PackageUpdateNotice::Text(int version)
{
    // A version of 0 or below leaves the number out, so Show(0) says only that a new version was
    // found.
    const QString found = version > 0 ? QStringLiteral("检查到新版本客户端（版本 %1）。").arg(version)
                                      : QStringLiteral("检查到新版本客户端。");
    return found
           + QStringLiteral("\n本机的客户端由系统的软件包管理器安装，请用软件包管理器升级软件包“%1”，例如在终端中运行：\n"
                            "sudo apt update && sudo apt install %1\n升级后重新启动客户端即可使用新版本。")
                 .arg(PackageName());
}

QMessageBox *PackageUpdateNotice::Show(int version)
{
    qDebug() << "new version" << version << "is for the package manager to install: telling the student";
    if (g_notice) {
        g_notice->setText(Text(version));
        g_notice->raise();
        return g_notice;
    }
    QWidget *mainWidget = MainWidgetInstance();
    auto *box = new QMessageBox(QMessageBox::Information, Caption(), Text(version), QMessageBox::Ok, mainWidget);
    box->setObjectName(QStringLiteral("packageUpdateNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing it must not end a client whose main window is hidden in the tray.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    if (mainWidget) {
        box->setWindowModality(Qt::NonModal);
    } else {
        // The login dialog's modal loop would leave a plain window unanswerable.
        box->setWindowModality(Qt::ApplicationModal);
        box->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    box->show();
    g_notice = box;
    return box;
}
