/*
 * Runs the login window. One event-loop turn after it is built, it fills in the remembered user
 * and password and may start a login on its own. LoginClicked sends UserLogin; when the server
 * cannot be reached, it checks the typed account against that user's local database instead. When
 * online, it then synchronises the class list and the watch records through the same request
 * object before accepting. finishLogin saves the remembered choices and the settings on both
 * paths. Every failure shows its text in the error labels and leaves the dialog open.
 */
#include "shell/LoginDialog.h"

#include "core/AppValues.h"
#include "core/ServerAddress.h"
#include "core/StartupProfile.h"
#include "net/AsynNetCommunication.h"
#include "net/HistoryList.h"
#include "net/LoginReply.h"
#include "net/ReplyEnvelope.h"
#include "net/RequestUrl.h"
#include "shell/FramelessDialogDrag.h"
#include "shell/NetCommunication.h"
#include "shell/WaitDialog.h"
#include "store/ClassRecords.h"
#include "store/Database.h"
#include "store/Settings.h"
#include "store/SharedStore.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "ui_LoginDialog.h"

#include <QDebug>
#include <QDesktopServices>
#include <QJsonObject>
#include <QTimerEvent>
#include <QUrl>

namespace {
// The timeout set on each request of a login: UserLogin, GetClassList and GetVideoRecord.
const int kRequestTimeout = 10000;
} // namespace

LoginDialog::LoginDialog(QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::LoginDialog)
{
    m_ui->setupUi(this);
    FramelessDialogDrag::SetupWindow(this, true);
    m_drag = new FramelessDialogDrag(this);
    m_ui->labelErrorIcon->hide();
    m_ui->labelErrorInfo->hide();

    connect(m_ui->buttonLogin, &QPushButton::clicked, this, &LoginDialog::LoginClicked);
    connect(m_ui->labelRegister, &QLabel::linkActivated, this, &LoginDialog::RegisterActivated);
    connect(m_ui->labelForget, &QLabel::linkActivated, this, &LoginDialog::ForgetActivated);
    connect(m_ui->buttonClose, &QPushButton::clicked, this, &LoginDialog::CloseClicked);
    connect(m_ui->checkAutoLogin, &QCheckBox::stateChanged, this, &LoginDialog::AutoLoginStateChanged);
    connect(m_ui->checkRemenber, &QCheckBox::stateChanged, this, &LoginDialog::RemenberStateChanged);

    // The remembered choices are loaded from the event loop, so that an
    // automatic login runs with the dialog already on screen.
    m_startTimer = startTimer(1);
}

LoginDialog::~LoginDialog() = default;

QUrl LoginDialog::RegisterPageUrl()
{
    return QUrl(SchoolServerBase() + QStringLiteral("Register.aspx"));
}

QUrl LoginDialog::ForgetPageUrl()
{
    return QUrl(SchoolServerBase() + QStringLiteral("GetPassword.aspx"));
}

void LoginDialog::timerEvent(QTimerEvent *event)
{
    // Timers other than the start timer go to QDialog.
    if (event->timerId() != m_startTimer) {
        QDialog::timerEvent(event);
        return;
    }
    // The start timer is killed as soon as it fires, so the stored choices load only once.
    killTimer(m_startTimer);
    m_startTimer = -1;
    StartupProfile::Mark("login dialog shown");
    loadStoredChoices();
}

void LoginDialog::loadStoredChoices()
{
    const QString lastUser = SharedValue(ValueNames::kLastLoginUser).toString();
    if (!lastUser.isEmpty())
        m_ui->editUser->setText(lastUser);
    // The password is filled in only when "remember" was saved as on, and an empty stored password
    // leaves the field as it is.
    if (SharedValue(ValueNames::kRememberPassword).toBool()) {
        const QString password = SharedValue(ValueNames::kPassword).toString();
        if (!password.isEmpty())
            m_ui->editPassword->setText(password);
        m_ui->checkRemenber->setChecked(true);
    }
    if (SharedValue(ValueNames::kAutoLogin).toBool()) {
        m_ui->checkAutoLogin->setChecked(true);
        // With auto-login, LoginClicked reads the fields filled in just above. If a field is still
        // empty, only the error is shown.
        LoginClicked();
    }
}

void LoginDialog::LoginClicked()
{
    if (m_ui->editUser->text().isEmpty()) {
        showError(QStringLiteral("用户名不能为空"));
        return;
    }
    if (m_ui->editPassword->text().isEmpty()) {
        showError(QStringLiteral("密码不能为空"));
        return;
    }
    // The typed values go into the app values first, because loginOffline and acceptLoginReply
    // read them from there.
    SetAppValue(ValueNames::kUserName, m_ui->editUser->text());
    SetAppValue(ValueNames::kPassword, m_ui->editPassword->text());
    hideError();

    // One parameter set, and so one timestamp, for every request of this login.
    NetCommunication net(this);
    net.SetBaseUrl(SchoolServerBase());
    net.SetAction(QStringLiteral("UserLogin"));
    net.SetParameters(CommonRequestParameters());
    net.SetWaitText(QStringLiteral("正在验证用户信息，请稍后..."));
    net.SetTimeout(kRequestTimeout);
    // Execute returns the reply text, which LoginReply then classifies.
    const QString text = net.Execute();
    qDebug() << "LoginClicked: UserLogin reply" << text;
    StartupProfile::Mark("UserLogin answered");

    const LoginReply reply(text);
    // Only an unreachable server leads to the offline check. Every other outcome, a refusal
    // included, goes through acceptLoginReply, which shows the refusal message.
    const bool loggedIn = reply.outcome() == LoginReply::Unreachable ? loginOffline() : acceptLoginReply(reply, text);
    if (!loggedIn)
        return;

    // kOnlineMode was just set: true by acceptLoginReply, false by loginOffline. Only an online
    // login synchronises.
    const bool online = AppValue(ValueNames::kOnlineMode).toBool();
    if (online) {
        // If either synchronisation fails, the function returns before accept(), so the dialog
        // stays up for another try.
        if (!synchronise(net, QStringLiteral("GetClassList"), QStringLiteral("正在同步课程目录，请稍后..."),
                         QStringLiteral("更新课程目录发生异常")))
            return;
        if (!synchronise(net, QStringLiteral("GetVideoRecord"), QStringLiteral("正在同步观看记录，请稍后..."),
                         QStringLiteral("同步观看记录发生异常")))
            return;
        // The record upload starts only after both synchronisations have succeeded.
        AsynNetCommunication::Instance()->UploadNextRecord();
    }
    showSuccessNotice(online ? QStringLiteral("登录成功") : QStringLiteral("离线登录成功"));
    StartupProfile::Mark("login success notice shown");
    accept();
}

void LoginDialog::showSuccessNotice(const QString &text)
{
    // Up for its second on its own: the main window is made meanwhile
    // instead of after it.
    if (m_successNotice)
        m_successNotice->deleteLater();
    // The notice is parented to this dialog and deletes itself once it finishes. m_successNotice
    // is a QPointer, so it then reads null.
    auto *notice = new WaitDialog(this);
    connect(notice, &QDialog::finished, notice, &QObject::deleteLater);
    notice->CloseLater(text, 1000);
    notice->show();
    m_successNotice = notice;
}

bool LoginDialog::acceptLoginReply(const LoginReply &reply, const QString &text)
{
    // A refusal shows the server's message and stores nothing.
    if (reply.outcome() == LoginReply::Refused) {
        showError(reply.message());
        return false;
    }
    if (reply.hasData()) {
        SetAppValue(ValueNames::kUserPhone, reply.phone());
        SetAppValue(ValueNames::kUserNotice, reply.notice());
        // The server's spelling of the account names the user's database; a
        // reply without one keeps what was typed rather than an empty name.
        if (!reply.userCode().isEmpty())
            SetAppValue(ValueNames::kUserName, reply.userCode());
        else
            qDebug() << "LoginClicked: reply carries no USER_CODE; keeping" << AppValue(ValueNames::kUserName);
    }
    // The raw reply text is kept, and the user's own store receives the name and password that a
    // later offline login compares against.
    SetAppValue(ValueNames::kOnlineMode, true);
    SetAppValue(ValueNames::kLoginData, text);
    SetUserValues({{ValueNames::kUserName, AppValue(ValueNames::kUserName)},
                   {ValueNames::kPassword, AppValue(ValueNames::kPassword)}});
    const QString phone = AppValue(ValueNames::kUserPhone).toString();
    // Mapping the phone number to the account name lets an offline login accept the phone number
    // as the user name.
    if (!phone.isEmpty())
        SetSharedValue(ValueNames::PhoneKey(phone), AppValue(ValueNames::kUserName));
    finishLogin();
    return true;
}

bool LoginDialog::loginOffline()
{
    const QString typed = AppValue(ValueNames::kUserName).toString();
    qDebug() << "LoginClicked: server not reached, offline login for" << typed;
    // For example, a typed phone number has no database of its own. PhoneKey of that number then
    // gives the account name saved by an earlier online login, and the check continues with that
    // name.
    if (!UserDatabaseExists(typed)) {
        // The student may have typed the phone number an online login reported.
        const QString mapped = SharedValue(ValueNames::PhoneKey(typed)).toString();
        if (!mapped.isEmpty())
            SetAppValue(ValueNames::kUserName, mapped);
    }
    // When neither the typed name nor a mapped name has a database, the student sees the same
    // message as for a busy server.
    if (!UserDatabaseExists(AppValue(ValueNames::kUserName).toString())) {
        showError(QStringLiteral("服务器繁忙，请稍后重试。"));
        return false;
    }
    const QVariant storedUser = UserValue(ValueNames::kUserName);
    const QVariant storedPassword = UserValue(ValueNames::kPassword);
    // Both stored values must exist and must equal the current name and password exactly; anything
    // else is reported as a wrong password.
    if (!storedUser.isValid() || !storedPassword.isValid()
        || storedUser.toString() != AppValue(ValueNames::kUserName).toString()
        || storedPassword.toString() != AppValue(ValueNames::kPassword).toString()) {
        showError(QStringLiteral("离线登录：密码不正确"));
        return false;
    }
    SetAppValue(ValueNames::kOnlineMode, false);
    finishLogin();
    return true;
}

// This reuses the login's request object, with the same base URL and the same parameters, changing
// only the action, the wait text and the timeout.
bool LoginDialog::synchronise(NetCommunication &net, const QString &action, const QString &waitText,
                              const QString &failureText)
{
    net.SetAction(action);
    net.SetWaitText(waitText);
    net.SetTimeout(kRequestTimeout);
    const QString text = net.Execute();
    StartupProfile::Mark(action + QStringLiteral(" answered"));
    QJsonObject reply;
    // When EvaluateReply rejects the text, the caller's failure message is shown and nothing is
    // stored.
    if (!EvaluateReply(text, &reply)) {
        qDebug() << "LoginClicked:" << action << "failed";
        showError(failureText);
        return false;
    }
    const QJsonValue data = reply.value(QStringLiteral("Data"));
    // GetClassList data is saved as the class list; any other action is stored as the history
    // list.
    if (action == QLatin1String("GetClassList"))
        SaveClassList(data);
    else
        StoreHistoryList(data);
    StartupProfile::Mark(action + QStringLiteral(" stored"));
    return true;
}

void LoginDialog::finishLogin()
{
    hideError();
    // When "remember" is off, the stored password is removed, and the list below does not add it
    // back.
    if (!m_ui->checkRemenber->isChecked())
        RemoveSharedValue(ValueNames::kPassword);
    // The last user saved is the text as typed, not the server's user code.
    QList<QPair<QString, QVariant>> remembered{{ValueNames::kLastLoginUser, m_ui->editUser->text()}};
    if (m_ui->checkRemenber->isChecked())
        remembered.append({ValueNames::kPassword, m_ui->editPassword->text()});
    remembered.append({ValueNames::kRememberPassword, m_ui->checkRemenber->isChecked()});
    remembered.append({ValueNames::kAutoLogin, m_ui->checkAutoLogin->isChecked()});
    // One commit for all: each of its own would wait for the disk.
    SetSharedValues(remembered);
    StartupProfile::Mark("login remembered");

    // These three run in this order on every successful login, online or offline.
    InitDefaultSettings();
    LoadSettings();
    SaveSettings();
    StartupProfile::Mark("settings loaded and saved");
    // kIsLogin is set last, after the remembered choices and the settings.
    SetAppValue(ValueNames::kIsLogin, true);
}

void LoginDialog::RegisterActivated(const QString &)
{
    QDesktopServices::openUrl(RegisterPageUrl());
}

void LoginDialog::ForgetActivated(const QString &)
{
    QDesktopServices::openUrl(ForgetPageUrl());
}

void LoginDialog::CloseClicked()
{
    reject();
}

void LoginDialog::AutoLoginStateChanged(int state)
{
    // Turning auto-login on also turns "remember" on, and turning "remember" off turns auto-login
    // off, so these two boxes never leave auto-login on without "remember".
    if (state == Qt::Checked)
        m_ui->checkRemenber->setChecked(true);
}

void LoginDialog::RemenberStateChanged(int state)
{
    if (state == Qt::Unchecked)
        m_ui->checkAutoLogin->setChecked(false);
}

void LoginDialog::showError(const QString &text)
{
    m_ui->labelErrorInfo->setText(text);
    m_ui->labelErrorIcon->show();
    m_ui->labelErrorInfo->show();
}

void LoginDialog::hideError()
{
    m_ui->labelErrorIcon->hide();
    m_ui->labelErrorInfo->hide();
}
