/*
 * Drives a designer-built frameless dialog that shows one line of text. It centres itself over its
 * parent when shown and swallows Escape. It closes itself with Accepted when the first timer
 * queued by CloseLater fires.
 */
#include "shell/WaitDialog.h"

#include "shell/FramelessDialogDrag.h"
#include "ui_WaitDialog.h"

#include <QKeyEvent>
#include <QTimerEvent>

WaitDialog::WaitDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::WaitDialog)
{
    m_ui->setupUi(this);
    FramelessDialogDrag::SetupWindow(this, true);
}

WaitDialog::~WaitDialog() = default;

void WaitDialog::SetText(const QString &text)
{
    m_ui->labelInfo->setText(text);
}

QString WaitDialog::Text() const
{
    return m_ui->labelInfo->text();
}

void WaitDialog::CloseLater(const QString &info, int timeout)
{
    SetText(info);
    // Each call adds a timer instead of replacing one, so several pending CloseLater calls race
    // and the earliest timeout wins.
    m_closeTimers << startTimer(timeout);
}

void WaitDialog::CloseLater(const QString &info)
{
    CloseLater(info, 1000);
}

void WaitDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QWidget *owner = parentWidget();
    // The centre is computed relative to the parent and mapped to screen coordinates, because a
    // top-level dialog is positioned in global coordinates.
    if (owner)
        move(owner->mapToGlobal(QPoint((owner->width() - width()) / 2, (owner->height() - height()) / 2)));
}

void WaitDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void WaitDialog::timerEvent(QTimerEvent *event)
{
    if (!m_closeTimers.contains(event->timerId())) {
        QDialog::timerEvent(event);
        return;
    }
    // The first timer to fire ends the dialog; the others are not wanted any more.
    for (int id : qAsConst(m_closeTimers))
        killTimer(id);
    m_closeTimers.clear();
    accept();
}
