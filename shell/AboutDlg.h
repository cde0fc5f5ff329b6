#pragma once

#include <QDialog>
#include <QScopedPointer>

namespace Ui {
class AboutDlg;
}

class FramelessDialogDrag;

// "关于Vantro": the school's introduction with an OK button; frameless and
// dragged by its header picture or any free spot.
class AboutDlg : public QDialog
{
    Q_OBJECT
public:
    explicit AboutDlg(QWidget *parent = nullptr);
    ~AboutDlg() override;

    FramelessDialogDrag *drag() const { return m_drag; }

public slots:
    void OkClicked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QScopedPointer<Ui::AboutDlg> m_ui;
    FramelessDialogDrag *m_drag;
};
