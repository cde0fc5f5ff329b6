#pragma once

#include "shell/WaitDialog.h"

#include <QDialog>
#include <QPointer>
#include <QScopedPointer>
#include <QUrl>

namespace Ui {
class LoginDialog;
}

class FramelessDialogDrag;
class LoginReply;
class NetCommunication;

// The frameless login window shown before the main window: online login
// with the first catalogue and watch-record synchronisation, or, when the
// server cannot be reached, an offline login against what an earlier online
// login stored. Accepted only after a successful login.
class LoginDialog : public QDialog
{
    Q_OBJECT
public:
    explicit LoginDialog(QWidget *parent = nullptr);
    ~LoginDialog() override;

    FramelessDialogDrag *drag() const { return m_drag; }
    // The "登录成功" notice of the last login while it is up (it closes
    // itself after a second), null otherwise: the program raises it over
    // the main window, which does not wait for it.
    WaitDialog *SuccessNotice() const { return m_successNotice; }

    // The school's pages the two links open in the browser.
    static QUrl RegisterPageUrl();
    static QUrl ForgetPageUrl();

public slots:
    void LoginClicked();
    void RegisterActivated(const QString &url);
    void ForgetActivated(const QString &url);
    void CloseClicked();
    void AutoLoginStateChanged(int state);
    void RemenberStateChanged(int state);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void loadStoredChoices();
    bool acceptLoginReply(const LoginReply &reply, const QString &text);
    bool loginOffline();
    bool synchronise(NetCommunication &net, const QString &action, const QString &waitText,
                     const QString &failureText);
    void finishLogin();
    void showSuccessNotice(const QString &text);
    void showError(const QString &text);
    void hideError();

    QScopedPointer<Ui::LoginDialog> m_ui;
    FramelessDialogDrag *m_drag;
    int m_startTimer = -1;
    QPointer<WaitDialog> m_successNotice;
};
