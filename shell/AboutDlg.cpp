/*
 * Shows a frameless About dialog whose OK button accepts it. Its drag helper moves the dialog, and
 * the header picture passes its mouse events up to the dialog.
 */
#include "shell/AboutDlg.h"

#include "shell/FramelessDialogDrag.h"
#include "ui_AboutDlg.h"

#include <QEvent>

AboutDlg::AboutDlg(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::AboutDlg)
{
    m_ui->setupUi(this);
    FramelessDialogDrag::SetupWindow(this, true);
    m_drag = new FramelessDialogDrag(this);
    m_ui->labelHeader->installEventFilter(this);
    connect(m_ui->buttonOk, &QPushButton::clicked, this, &AboutDlg::OkClicked);
}

AboutDlg::~AboutDlg() = default;

void AboutDlg::OkClicked()
{
    accept();
}

bool AboutDlg::eventFilter(QObject *watched, QEvent *event)
{
    // The header picture hands its mouse events on to the dialog, which is
    // dragged by it.
    if (watched == m_ui->labelHeader) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseMove:
            // With the event ignored and true returned, the label skips its own handling, and Qt
            // still passes the unaccepted event up to the dialog.
            event->ignore();
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
