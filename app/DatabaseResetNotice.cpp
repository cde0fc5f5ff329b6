#include "app/DatabaseResetNotice.h"

#include <QApplication>
#include <QDebug>
#include <QMessageBox>

DatabaseResetNotice::DatabaseResetNotice(QObject *parent)
    : QObject(parent)
{
    connect(DatabaseResetNotices::Instance(), &DatabaseResetNotices::resetRecorded, this,
            &DatabaseResetNotice::ShowPending, Qt::QueuedConnection);
    // Resets found before this object existed are told as well.
    QMetaObject::invokeMethod(this, "ShowPending", Qt::QueuedConnection);
}

QString DatabaseResetNotice::Caption()
{
    return QStringLiteral("提示");
}

QString DatabaseResetNotice::Text(const QList<DatabaseResetNotices::Reset> &resets)
{
    QStringList paragraphs;
    for (const DatabaseResetNotices::Reset &reset : resets) {
        const QString what =
            reset.userName.isEmpty()
                ? QStringLiteral("本机保存的登录信息已损坏，现已重新建立：记住的账号、密码和自动登录需要重新设置。")
                : QStringLiteral("用户“%1”的本地数据已损坏，现已重新建立：设置已恢复为默认值，下载列表已清空"
                                 "（已下载的视频文件仍在视频文件夹中）。")
                      .arg(reset.userName);
        paragraphs << what + QStringLiteral("\n损坏的文件已保留为：") + reset.keptAs;
    }
    return paragraphs.join(QStringLiteral("\n\n"));
}

void DatabaseResetNotice::ShowPending()
{
    const QList<DatabaseResetNotices::Reset> resets = DatabaseResetNotices::Instance()->TakePending();
    if (resets.isEmpty())
        return;
    qDebug() << "telling the student about" << resets.size() << "reset database(s)";
    auto *box = new QMessageBox(QMessageBox::Warning, Caption(), Text(resets), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("databaseResetNotice"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Closing it must not end a client whose main window is hidden in the tray.
    box->setAttribute(Qt::WA_QuitOnClose, false);
    // Above the login dialog's modal loop and a main window that stays on top.
    box->setWindowModality(Qt::ApplicationModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->show();
}
