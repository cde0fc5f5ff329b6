/*
 * Asks whether to update now with a modal question box, unless a test has stored an answer in
 * g_nextAnswer, which one Ask uses and clears.
 */
#include "app/UpdatePrompt.h"

#include <QDebug>

namespace {
QMessageBox::StandardButton g_nextAnswer = QMessageBox::NoButton;
}

QString UpdatePrompt::Caption()
{
    return QStringLiteral("通知");
}

QString UpdatePrompt::Text()
{
    return QStringLiteral("检查到新版本客户端，点击确定立即升级，点击取消稍后再询问。");
}

bool UpdatePrompt::Ask()
{
    QMessageBox::StandardButton answer = g_nextAnswer;
    if (answer != QMessageBox::NoButton) {
        // Cleared at once, so only the next Ask is answered in advance.
        g_nextAnswer = QMessageBox::NoButton;
        qDebug() << "update question answered in advance:" << answer;
    } else {
        QMessageBox box(QMessageBox::Question, Caption(), Text(), QMessageBox::Ok | QMessageBox::Cancel);
        // The main window may be hidden in the tray: answering must not end the program.
        box.setAttribute(Qt::WA_QuitOnClose, false);
        answer = static_cast<QMessageBox::StandardButton>(box.exec());
    }
    // Any answer but Ok, including Cancel, gives false.
    return answer == QMessageBox::Ok;
}

void UpdatePrompt::SetNextAnswer(QMessageBox::StandardButton button)
{
    g_nextAnswer = button;
}
