/*
 * Makes a frameless dialog draggable through an event filter. A left press stores the cursor's
 * offset from the dialog's corner, moves with the left button held keep that offset, and the
 * release clears it.
 */
#include "shell/FramelessDialogDrag.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {
const QPoint kNoDrag(-1, -1);
}

FramelessDialogDrag::FramelessDialogDrag(QWidget *dialog)
    : QObject(dialog)
    , m_dialog(dialog)
{
    dialog->installEventFilter(this);
}

void FramelessDialogDrag::SetupWindow(QWidget *dialog, bool translucent)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setAttribute(Qt::WA_NativeWindow);
    dialog->setAttribute(Qt::WA_TranslucentBackground, translucent);
}

bool FramelessDialogDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_dialog)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        m_offset = mouse->globalPos() - m_dialog->frameGeometry().topLeft();
        mouse->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // A move without a press seen by the dialog, such as one that began on a child that took
        // the press, leaves the dialog where it is.
        if (!(mouse->buttons() & Qt::LeftButton) || m_offset == kNoDrag)
            return false;
        m_dialog->move(mouse->globalPos() - m_offset);
        mouse->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
        m_offset = kNoDrag;
        // Returns false so the dialog and its children still receive the release.
        return false;
    default:
        return false;
    }
}
