#pragma once

#include <QDialog>
#include <QList>
#include <QScopedPointer>

namespace Ui {
class WaitDialog;
}

// A small frameless message shown modally while something runs (a server
// request, a version check) or for a moment after it ("登录成功"). It
// cannot be dismissed with Escape; it ends through CloseLater or its owner.
class WaitDialog : public QDialog
{
    Q_OBJECT
public:
    explicit WaitDialog(QWidget *parent = nullptr);
    ~WaitDialog() override;

    // Changes the text only; no timer.
    void SetText(const QString &text);
    QString Text() const;

public slots:
    // Shows `info` and ends the dialog with Accepted after `timeout` ms.
    void CloseLater(const QString &info, int timeout);
    void CloseLater(const QString &info);

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    QScopedPointer<Ui::WaitDialog> m_ui;
    QList<int> m_closeTimers;
};
