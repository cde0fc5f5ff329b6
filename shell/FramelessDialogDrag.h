#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// The drag every frameless dialog shares: a left-button press anywhere on the
// dialog (that no child takes for itself) grabs it, moving with the button
// held moves it, the release lets go. It watches the dialog as an event
// filter, so dialogs need no mouse handlers of their own.
class FramelessDialogDrag : public QObject
{
    Q_OBJECT
public:
    // Child of `dialog` and installed on it.
    explicit FramelessDialogDrag(QWidget *dialog);

    // Dialog window without frame, native; translucent background unless the
    // dialog paints a plain background of its own.
    static void SetupWindow(QWidget *dialog, bool translucent);

    // Cursor minus the dialog's top-left corner while a drag runs, else (-1, -1).
    QPoint offset() const { return m_offset; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_dialog;
    QPoint m_offset { -1, -1 };
};
