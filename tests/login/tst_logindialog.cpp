/*
 * Drives the login dialog as a student would, against a demo server started once for the whole
 * run. It checks what each login leaves in the application, shared and per-user stores, which
 * requests reached the server, and what the dialog shows. Each test gets a fresh TestEnvironment:
 * HOME and VANTRO_SERVER point at its folder and at the demo server, and the login values are
 * cleared; cleanup undoes any faults set during the test. A test opens a dialog with open, which
 * lets the start timer run, then fills and submits it with typeAndLogin and reads the server's
 * request log through actionsSent.
 */
#include "app/StartupResources.h"
#include "core/AppValues.h"
#include "shell/FramelessDialogDrag.h"
#include "shell/LoginDialog.h"
#include "shell/WaitDialog.h"
#include "store/ClassRecords.h"
#include "store/Database.h"
#include "store/SharedStore.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "store/VideoRecords.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

namespace {
// Collects the texts the wait dialogs show while a login runs.
class WaitTextRecorder : public QObject
{
public:
    WaitTextRecorder()
    {
        // A 2 ms poll catches each wait text while it is up. The 150 ms delay fault in
        // onlineLoginFillsStoresAndCatalogue keeps each text on screen for many ticks.
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *dialog = qobject_cast<WaitDialog *>(widget);
                // A text is added only when it differs from the last one recorded. A dialog that
                // stays up for many ticks gives one entry, while a text that returns after another
                // is recorded again.
                if (dialog && dialog->isVisible() && (texts.isEmpty() || texts.last() != dialog->Text()))
                    texts << dialog->Text();
            }
        });
        m_timer.start();
    }
    // This list grows for as long as the recorder lives, which is why tests read it with QTRY
    // rather than once.
    QStringList texts;

private:
    QTimer m_timer;
};

// Receives what the dialog would open in the browser.
class BrowserRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // This must be a slot, because QDesktopServices::setUrlHandler calls it by the name "open" for
    // each http URL while the handler is set.
    void open(const QUrl &url) { opened << url; }
};

} // namespace

class TestLoginDialog : public QObject
{
    Q_OBJECT

private:
    // The server is started once in initTestCase and shared by every test, so its request log and
    // faults must be reset between tests.
    DemoServer m_server;
    // Recreated in init and dropped in cleanup, so each test works in a new folder.
    QScopedPointer<TestEnvironment> m_environment;
    // Lists the actions given a fault in the current test; removeFaults walks this list and then
    // empties it.
    QStringList m_faulted;

    // Faults are removed one by one after each test: clearing them all
    // reloads the server's file server, which costs far more.
    void setFault(const QString &action, const QString &rule)
    {
        // QVERIFY in a void helper returns from it on failure, so an action whose fault the server
        // refuses is never recorded.
        QVERIFY(m_server.setFault(action, rule));
        m_faulted << action;
    }

    void removeFaults()
    {
        // An empty rule takes the fault off that action.
        for (const QString &action : qAsConst(m_faulted))
            m_server.setFault(action, QString());
        m_faulted.clear();
    }

    // Opens the dialog as start-up does and lets its start timer run, which
    // loads the remembered choices (and may log in by itself).
    void open(LoginDialog &dialog)
    {
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTest::qWait(20);
    }

    static void setChecked(LoginDialog &dialog, const char *name, bool checked)
    {
        auto *box = child<QCheckBox>(&dialog, name);
        if (box->isChecked() != checked)
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(7, box->height() / 2));
        QCOMPARE(box->isChecked(), checked);
    }

    // Types the two fields, sets the boxes and presses "学员登录" as a student would.
    void typeAndLogin(LoginDialog &dialog, const QString &user, const QString &password, bool remember = false,
                      bool autoLogin = false)
    {
        auto *editUser = child<QLineEdit>(&dialog, "editUser");
        auto *editPassword = child<QLineEdit>(&dialog, "editPassword");
        // Cleared first because the dialog may have filled both fields from the remembered
        // choices.
        editUser->clear();
        editPassword->clear();
        // keyClicks types one character at a time, so the fields see real key input and not a set
        // text.
        QTest::keyClicks(editUser, user);
        QTest::keyClicks(editPassword, password);
        // In this order: checking auto-login checks remember-password too.
        setChecked(dialog, "checkRemenber", remember);
        setChecked(dialog, "checkAutoLogin", autoLogin);
        ClickChild(&dialog, "buttonLogin");
    }

    // One complete online login of a student with the given choices.
    void loginOnline(const DemoServer::Student &student, bool remember = false, bool autoLogin = false)
    {
        LoginDialog dialog;
        open(dialog);
        typeAndLogin(dialog, student.code, student.password, remember, autoLogin);
        // Accepted means the whole login finished. kOnlineMode being true shows it took the online
        // path and not the offline fallback.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(AppValue(ValueNames::kOnlineMode), QVariant(true));
    }

    static QString errorText(LoginDialog &dialog)
    {
        auto *info = child<QLabel>(&dialog, "labelErrorInfo");
        auto *icon = child<QLabel>(&dialog, "labelErrorIcon");
        // Both the icon and the text must be shown for an error to count, so text left in a hidden
        // label reads as no error.
        if (info->isHidden() || icon->isHidden())
            return QString();
        return info->text();
    }

    QStringList actionsSent() const
    {
        // Returns the action names in the order the server logged them, retries included.
        QStringList actions;
        for (const QJsonObject &entry : m_server.requestLog())
            actions << entry.value("action").toString();
        return actions;
    }

    static QString firstLessonVideo()
    {
        // Walk the stored catalogue down to a leaf with a video.
        QStringList parents { "0" };
        // Walks the catalogue breadth first from the root parent "0". Nodes without a video are
        // queued by their id, and the first node with a non-empty vid ends the walk. A catalogue
        // without any video gives an empty string.
        while (!parents.isEmpty()) {
            QVariantList children;
            ClassChildren(parents.takeFirst(), children);
            for (const QVariant &node : children) {
                const QString vid = node.toMap().value("vid").toString();
                if (!vid.isEmpty())
                    return vid;
                parents << node.toMap().value("id").toString();
            }
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        // Tests use student(0) and student(1), so the demo data must hold at least two students.
        QVERIFY(m_server.students().size() >= 2);
    }

    void init()
    {
        m_environment.reset(new TestEnvironment);
        // The default video folder goes below the home directory: keep it in the test's folder.
        qputenv("HOME", m_environment->root().toUtf8());
        // The dialog takes its server address from this variable. serverDownAltogether changes it
        // between two dialogs to reach a port with nothing listening.
        qputenv("VANTRO_SERVER", m_server.baseUrl().toUtf8());
        // These values are cleared so that no login state from an earlier test is seen. Several
        // tests check that kIsLogin stays invalid after a failed login.
        for (const char *name : { "userName", "password", "userPhone", "userNotice", "onlineMode", "loginData",
                                  "islogin", "historyList" })
            SetAppValue(name, QVariant());
        // Clearing the log means each test reads only the requests it caused.
        m_server.clearRequestLog();
    }

    void cleanup()
    {
        // cleanup runs even when a test failed part-way, so a fault never carries over into the
        // next test.
        removeFaults();
        m_environment.reset();
    }

    void form()
    {
        LoginDialog dialog;
        QCOMPARE(dialog.windowTitle(), QString("Vantro网校"));
        // 438 by 349 is the 430-wide parts plus a 4-pixel frame on each side; in height, 4 + 137 +
        // 198 + 6 + 4 = 349.
        QCOMPARE(dialog.size(), QSize(438, 349));
        QCOMPARE(dialog.windowType(), Qt::Dialog);
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(dialog.findChild<QWidget *>("backgroundWidget"));
        QCOMPARE(child<QWidget>(&dialog, "widget")->minimumSize(), QSize(430, 137));
        QCOMPARE(child<QWidget>(&dialog, "widget")->maximumSize(), QSize(430, 137));
        QCOMPARE(child<QWidget>(&dialog, "widget_2")->maximumSize(), QSize(430, 198));
        QCOMPARE(child<QWidget>(&dialog, "widget_3")->maximumSize(), QSize(430, 6));
        QVERIFY(child<QPushButton>(&dialog, "buttonClose"));
        QCOMPARE(child<QLineEdit>(&dialog, "editUser")->placeholderText(), QString("用户名/手机号"));
        QCOMPARE(child<QLineEdit>(&dialog, "editPassword")->placeholderText(), QString("密码"));
        QCOMPARE(child<QLineEdit>(&dialog, "editPassword")->echoMode(), QLineEdit::Password);
        QCOMPARE(child<QCheckBox>(&dialog, "checkRemenber")->text(), QString("记住密码"));
        QCOMPARE(child<QCheckBox>(&dialog, "checkAutoLogin")->text(), QString("自动登录"));
        QCOMPARE(child<QPushButton>(&dialog, "buttonLogin")->text(), QString("学员登录"));
        QCOMPARE(child<QLabel>(&dialog, "labelRegister")->textFormat(), Qt::RichText);
        QVERIFY(child<QLabel>(&dialog, "labelRegister")->text().contains("注册帐号"));
        QVERIFY(child<QLabel>(&dialog, "labelForget")->text().contains("忘记密码"));
        QVERIFY(!child<QLabel>(&dialog, "labelErrorIcon")->pixmap()->isNull());
        QVERIFY(child<QLabel>(&dialog, "labelErrorIcon")->isHidden());
        QVERIFY(child<QLabel>(&dialog, "labelErrorInfo")->isHidden());
        // A long password (from a password manager, say) is kept whole, not cut.
        const QString longText(100, QChar('k'));
        for (const char *name : { "editUser", "editPassword" }) {
            // All 100 characters are typed and compared whole, so neither field has a length limit
            // at or below 100.
            QTest::keyClicks(child<QLineEdit>(&dialog, name), longText);
            QCOMPARE(child<QLineEdit>(&dialog, name)->text(), longText);
            child<QLineEdit>(&dialog, name)->clear();
        }

        // The four parts stack inside the 4-pixel frame.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(child<QWidget>(&dialog, "widget")->mapTo(&dialog, QPoint(0, 0)), QPoint(4, 4));
        // widget_3 starts below widget (137) and widget_2 (198): 4 + 137 + 198 = 339.
        QCOMPARE(child<QWidget>(&dialog, "widget_3")->mapTo(&dialog, QPoint(0, 0)), QPoint(4, 4 + 137 + 198));
    }

    void emptyFields_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("text");
        QTest::newRow("no user name") << "" << "123456" << "用户名不能为空";
        QTest::newRow("no password") << "zhangwei" << "" << "密码不能为空";
        // With both fields empty, the user-name message is shown, since the user field is checked
        // first.
        QTest::newRow("neither") << "" << "" << "用户名不能为空";
    }

    void emptyFields()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, text);
        LoginDialog dialog;
        open(dialog);
        typeAndLogin(dialog, user, password);
        QCOMPARE(errorText(dialog), text);
        QVERIFY(dialog.isVisible());
        // An empty field stops the login before any request is sent, and no login state is stored.
        QVERIFY(actionsSent().isEmpty());
        QVERIFY(!AppValue(ValueNames::kIsLogin).isValid());
    }

    void onlineLoginFillsStoresAndCatalogue()
    {
        const DemoServer::Student student = m_server.student(0);
        setFault("*", "delay:150"); // long enough to see every wait text
        // Created before the dialog so it is already polling when the first wait text appears.
        WaitTextRecorder recorder;
        LoginDialog dialog;
        open(dialog);
        typeAndLogin(dialog, student.code, student.password);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.isVisible());
        // The notice does not hold the login back: it is still up when the
        // dialog is done, and goes by itself.
        QVERIFY(dialog.SuccessNotice());
        QCOMPARE(dialog.SuccessNotice()->Text(), QString("登录成功"));
        // SuccessNotice reads null once the notice has gone. Up to ten seconds are allowed for
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.SuccessNotice(), 10000);
        // The notice stays up on its own after the dialog is done.
        QTRY_COMPARE(recorder.texts, QStringList({ "正在验证用户信息，请稍后...", "正在同步课程目录，请稍后...",
                                                   "正在同步观看记录，请稍后...", "登录成功" }));

        // The application values hold the session: code, password, phone, notice, online mode,
        // login flag, and login data that contains the phone number.
        QCOMPARE(AppValue(ValueNames::kUserName).toString(), student.code);
        QCOMPARE(AppValue(ValueNames::kPassword).toString(), student.password);
        QCOMPARE(AppValue(ValueNames::kUserPhone).toString(), student.mobile);
        QVERIFY(AppValue(ValueNames::kUserNotice).isValid());
        QCOMPARE(AppValue(ValueNames::kOnlineMode), QVariant(true));
        QCOMPARE(AppValue(ValueNames::kIsLogin), QVariant(true));
        QVERIFY(AppValue(ValueNames::kLoginData).toString().contains(student.mobile));

        // With neither box checked, the shared store keeps the last user but no password. It also
        // maps the phone number to the user code under a "%phone%_" key.
        QCOMPARE(SharedValue(ValueNames::kLastLoginUser).toString(), student.code);
        QCOMPARE(SharedValue(ValueNames::kRememberPassword), QVariant(false));
        QCOMPARE(SharedValue(ValueNames::kAutoLogin), QVariant(false));
        QVERIFY(!HasSharedValue(ValueNames::kPassword));
        QCOMPARE(SharedValue("%phone%_" + student.mobile).toString(), student.code);
        QVERIFY(UserDatabaseExists(student.code));
        QCOMPARE(UserValue(ValueNames::kUserName).toString(), student.code);
        QCOMPARE(UserValue(ValueNames::kPassword).toString(), student.password);
        // The settings cycle ran: every setting is in the user's store.
        QVERIFY(HasUserValue(ValueNames::kCachePath));
        QVERIFY(AppValue(ValueNames::kCachePath).toString().startsWith(m_environment->root()));

        QVariantList topClasses;
        ClassChildren("0", topClasses);
        QVERIFY(!topClasses.isEmpty());
        QVERIFY(!firstLessonVideo().isEmpty());
        QVERIFY(!AppValue(ValueNames::kHistoryList).toMap().isEmpty()); // the first student has watch records

        // One parameter set for the three requests of the login.
        QCOMPARE(actionsSent(), QStringList({ "UserLogin", "GetClassList", "GetVideoRecord" }));
        // The catalogue and records requests carry the same parameters as UserLogin, with the
        // typed code as "user".
        const QList<QJsonObject> log = m_server.requestLog();
        QCOMPARE(log.at(1).value("params"), log.at(0).value("params"));
        QCOMPARE(log.at(2).value("params"), log.at(0).value("params"));
        QCOMPARE(log.at(0).value("params").toObject().value("user").toString(), student.code);
    }

    void onlineLoginStartsTheUpload()
    {
        const DemoServer::Student student = m_server.student(1);
        loginOnline(student);
        const QString vid = firstLessonVideo();
        QVERIFY(!vid.isEmpty());
        // This marks a local row for a real catalogue video as not uploaded, with a fixed watch
        // time and a position of 42.
        UpdateVideo(vid, { { "title", "pending" }, { "playtime", 42 }, { "uploaded", false },
                           { "watchtime", QDateTime(QDate(2016, 3, 4), QTime(5, 6, 7)) } },
                    true);
        // Only the second login's requests are checked.
        m_server.clearRequestLog();

        loginOnline(student);
        QTRY_VERIFY(actionsSent().contains("UpdateVideoRecord"));
        const QJsonObject upload = m_server.requestLog("UpdateVideoRecord").first();
        QCOMPARE(upload.value("params").toObject().value("vid").toString(), vid);
        // The watch time goes up in the server's blank-separated form, and the position goes up as
        // the string "42" under "time".
        QCOMPARE(upload.value("params").toObject().value("watchtime").toString(), QString("2016-03-04 05:06:07"));
        QCOMPARE(upload.value("params").toObject().value("time").toString(), QString("42"));
        QTRY_COMPARE(upload.value("code").toString(), QString("200"));
        QVariantList rows;
        // The comma expression empties rows before each retry, so an earlier select result cannot
        // satisfy the check. "uploaded" reads back as the text "true".
        QTRY_VERIFY((rows.clear(), SelectVideos("where id = :id", { "uploaded" }, rows, { { ":id", vid } }),
                     rows.value(0).toMap().value("uploaded").toString() == "true"));
    }

    void refusalShowsServerMessage()
    {
        const DemoServer::Student student = m_server.student(0);
        LoginDialog dialog;
        open(dialog);
        typeAndLogin(dialog, student.code, student.password + "x");
        // A refusal leaves the dialog open with result 0 and shows the message from the server's
        // own reply. It stores no last user and sends nothing after UserLogin.
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(errorText(dialog), m_server.requestLog("UserLogin").first().value("message").toString());
        QCOMPARE(errorText(dialog), QString("用户名或密码错误"));
        QVERIFY(!HasSharedValue(ValueNames::kLastLoginUser));
        QCOMPARE(actionsSent(), QStringList({ "UserLogin" }));

        // A refusal with a code of the server's own choosing shows its message too.
        setFault("UserLogin", "code:403:帐号已停用");
        // The same dialog is used again; typeAndLogin clears the fields first.
        typeAndLogin(dialog, student.code, student.password);
        QCOMPARE(errorText(dialog), QString("帐号已停用"));
    }

    void unreachableWithoutEarlierLogin_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("connection closed") << "close";
        QTest::newRow("Code 500") << "code:500:数据库维护中";
        QTest::newRow("not JSON") << "malformed";
    }

    void unreachableWithoutEarlierLogin()
    {
        QFETCH(QString, fault);
        // In a fresh environment this student has never logged in, so there is nothing to fall
        // back on. A closed connection, a 500 reply and a reply that is not JSON all give the same
        // busy message.
        setFault("UserLogin", fault);
        LoginDialog dialog;
        open(dialog);
        typeAndLogin(dialog, m_server.student(0).code, m_server.student(0).password);
        QVERIFY(dialog.isVisible());
        QCOMPARE(errorText(dialog), QString("服务器繁忙，请稍后重试。"));
        QVERIFY(!AppValue(ValueNames::kIsLogin).isValid());
    }

    void serverDownAltogether()
    {
        const DemoServer::Student student = m_server.student(0);
        // This first online login stores what lets the same student in once the server is gone.
        loginOnline(student);
        // Nothing listens at the address any more.
        QTcpServer probe;
        // Listening on a free port and closing it again gives a local address with nothing behind
        // it.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QByteArray deadBase = QString("http://127.0.0.1:%1/").arg(probe.serverPort()).toUtf8();
        probe.close();
        qputenv("VANTRO_SERVER", deadBase);

        LoginDialog dialog;
        open(dialog);
        typeAndLogin(dialog, student.code, student.password);
        // The known student is accepted offline, as kOnlineMode false shows; an unknown user below
        // gets the busy message instead.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(AppValue(ValueNames::kOnlineMode), QVariant(false));

        LoginDialog other;
        open(other);
        typeAndLogin(other, "nobody", "secret");
        QCOMPARE(errorText(other), QString("服务器繁忙，请稍后重试。"));
    }

    void offlineLogin_data()
    {
        QTest::addColumn<bool>("byPhone");
        QTest::addColumn<bool>("rightPassword");
        QTest::newRow("user name") << false << true;
        QTest::newRow("phone number") << true << true;
        QTest::newRow("wrong password") << false << false;
        QTest::newRow("phone number, wrong password") << true << false;
    }

    void offlineLogin()
    {
        QFETCH(bool, byPhone);
        QFETCH(bool, rightPassword);
        const DemoServer::Student student = m_server.student(0);
        // An online login first stores the student's data, including the phone-to-code mapping
        // seen in onlineLoginFillsStoresAndCatalogue.
        loginOnline(student);
        // A record waiting for upload must stay waiting after an offline login.
        const QString vid = firstLessonVideo();
        UpdateVideo(vid, { { "playtime", 9 }, { "uploaded", false }, { "watchtime", QDateTime::currentDateTime() } },
                    true);
        // Cleared so the values read below come from the offline login alone.
        SetAppValue(ValueNames::kOnlineMode, QVariant());
        SetAppValue(ValueNames::kIsLogin, QVariant());

        // Closing the login connection makes the dialog take the offline path.
        setFault("UserLogin", "close");
        m_server.clearRequestLog();
        WaitTextRecorder recorder;
        LoginDialog dialog;
        open(dialog);
        typeAndLogin(dialog, byPhone ? student.mobile : student.code,
                     rightPassword ? student.password : QString("wrong"));
        // No catalogue and no records (the network layer may retry the closed login once).
        QCOMPARE(actionsSent().toSet(), QSet<QString>({ "UserLogin" }));
        if (!rightPassword) {
            QVERIFY(dialog.isVisible());
            QCOMPARE(errorText(dialog), QString("离线登录：密码不正确"));
            QVERIFY(!AppValue(ValueNames::kIsLogin).isValid());
            return;
        }
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QTRY_COMPARE(recorder.texts.value(recorder.texts.size() - 1), QString("离线登录成功"));
        QCOMPARE(AppValue(ValueNames::kOnlineMode), QVariant(false));
        QCOMPARE(AppValue(ValueNames::kIsLogin), QVariant(true));
        // Logging in by phone still makes the code the session user, while the last-login user is
        // whatever was typed.
        QCOMPARE(AppValue(ValueNames::kUserName).toString(), student.code);
        QCOMPARE(SharedValue(ValueNames::kLastLoginUser).toString(), byPhone ? student.mobile : student.code);
        // Waits 200 ms to give an upload time to start; none may be sent.
        QTest::qWait(200);
        QVERIFY(!actionsSent().contains("UpdateVideoRecord"));
    }

    void synchronisationFailures_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        // The login itself passes, and only the later catalogue or records request fails, each
        // with its own message.
        QTest::newRow("catalogue refused") << "GetClassList" << "code:500:忙" << "更新课程目录发生异常";
        QTest::newRow("catalogue not JSON") << "GetClassList" << "malformed" << "更新课程目录发生异常";
        QTest::newRow("records closed") << "GetVideoRecord" << "close" << "同步观看记录发生异常";
        QTest::newRow("records refused") << "GetVideoRecord" << "code:401:x" << "同步观看记录发生异常";
    }

    void synchronisationFailures()
    {
        QFETCH(QString, action);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        setFault(action, fault);
        LoginDialog dialog;
        open(dialog);
        typeAndLogin(dialog, m_server.student(0).code, m_server.student(0).password);
        QVERIFY(dialog.isVisible());
        QCOMPARE(errorText(dialog), text);
        // What the login already wrote stays.
        QCOMPARE(SharedValue(ValueNames::kLastLoginUser).toString(), m_server.student(0).code);

        // The next attempt, with the server well again, hides the error and succeeds.
        removeFaults();
        // The fields are still filled, so one click retries the whole login.
        ClickChild(&dialog, "buttonLogin");
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(errorText(dialog), QString());
    }

    void checkBoxRules()
    {
        LoginDialog dialog;
        open(dialog);
        auto *remember = child<QCheckBox>(&dialog, "checkRemenber");
        auto *autoLogin = child<QCheckBox>(&dialog, "checkAutoLogin");
        QVERIFY(!remember->isChecked() && !autoLogin->isChecked());

        // Checking auto-login also checks remember, and unchecking remember unchecks auto-login.
        // The two other changes leave the other box as it was.
        setChecked(dialog, "checkAutoLogin", true); // checks remember
        QVERIFY(remember->isChecked());
        setChecked(dialog, "checkAutoLogin", false); // leaves remember
        QVERIFY(remember->isChecked());
        setChecked(dialog, "checkAutoLogin", true);
        setChecked(dialog, "checkRemenber", false); // unchecks auto-login
        QVERIFY(!autoLogin->isChecked());
        setChecked(dialog, "checkRemenber", true); // leaves auto-login
        QVERIFY(!autoLogin->isChecked());
    }

    void rememberedChoices_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("password remembered") << true;
        QTest::newRow("password forgotten") << false;
    }

    void rememberedChoices()
    {
        QFETCH(bool, remember);
        const DemoServer::Student student = m_server.student(1);
        // The first login stores a password, so the second shows whether logging in with remember
        // unchecked removes it.
        loginOnline(student, true); // first with the password remembered
        loginOnline(student, remember);
        QCOMPARE(HasSharedValue(ValueNames::kPassword), remember);

        m_server.clearRequestLog();
        LoginDialog dialog;
        open(dialog);
        QCOMPARE(child<QLineEdit>(&dialog, "editUser")->text(), student.code);
        // Filled from the shared store, with the password only when it was remembered; since
        // auto-login is off, nothing is sent.
        QCOMPARE(child<QLineEdit>(&dialog, "editPassword")->text(), remember ? student.password : QString());
        QCOMPARE(child<QCheckBox>(&dialog, "checkRemenber")->isChecked(), remember);
        QVERIFY(!child<QCheckBox>(&dialog, "checkAutoLogin")->isChecked());
        QVERIFY(dialog.isVisible()); // no login by itself
        QVERIFY(actionsSent().isEmpty());
    }

    void autoLoginAtNextOpening()
    {
        const DemoServer::Student student = m_server.student(1);
        // Checking auto-login also sets remember, and both are stored in the shared store.
        loginOnline(student, false, true);
        QCOMPARE(SharedValue(ValueNames::kAutoLogin), QVariant(true));
        QCOMPARE(SharedValue(ValueNames::kRememberPassword), QVariant(true));
        // Cleared so the check below sees the value the automatic login sets.
        SetAppValue(ValueNames::kIsLogin, QVariant());

        m_server.clearRequestLog();
        LoginDialog dialog;
        open(dialog);
        // Nothing is clicked: the start timer logs in by itself, and QTRY waits for it.
        QTRY_COMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(AppValue(ValueNames::kIsLogin), QVariant(true));
        QCOMPARE(actionsSent(), QStringList({ "UserLogin", "GetClassList", "GetVideoRecord" }));
        QVERIFY(child<QCheckBox>(&dialog, "checkAutoLogin")->isChecked());

        // Logging out stores autoLogin false: the next opening fills the fields and waits.
        SetSharedValue(ValueNames::kAutoLogin, false);
        m_server.clearRequestLog();
        LoginDialog afterLogout;
        open(afterLogout);
        QVERIFY(afterLogout.isVisible());
        QCOMPARE(child<QLineEdit>(&afterLogout, "editUser")->text(), student.code);
        QCOMPARE(child<QLineEdit>(&afterLogout, "editPassword")->text(), student.password);
        QVERIFY(!child<QCheckBox>(&afterLogout, "checkAutoLogin")->isChecked());
        QVERIFY(actionsSent().isEmpty());
    }

    void closeRejects()
    {
        LoginDialog dialog;
        // exec blocks in its own event loop. The timer clicks close 50 ms later inside that loop,
        // and exec returns Rejected.
        QTimer::singleShot(50, &dialog, [&] {
            ClickChild(&dialog, "buttonClose");
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    void linksOpenTheSchoolPages()
    {
        BrowserRecorder browser;
        // While the handler is set, each http URL given to QDesktopServices goes to the recorder
        // instead of a browser.
        QDesktopServices::setUrlHandler("http", &browser, "open");
        LoginDialog dialog;
        open(dialog);
        // The links are fired directly with "#", so the opened URLs must come from the server's
        // base address and not from the link text.
        QMetaObject::invokeMethod(child<QLabel>(&dialog, "labelRegister"), "linkActivated", Q_ARG(QString, "#"));
        QMetaObject::invokeMethod(child<QLabel>(&dialog, "labelForget"), "linkActivated", Q_ARG(QString, "#"));
        // Removed before the comparisons, so a failed check does not leave the handler in place.
        QDesktopServices::unsetUrlHandler("http");
        QCOMPARE(browser.opened.size(), 2);
        QCOMPARE(browser.opened.at(0), QUrl(m_server.baseUrl() + "Register.aspx"));
        QCOMPARE(browser.opened.at(1).path(), QString("/GetPassword.aspx"));
        QCOMPARE(browser.opened.at(1).host(), QString("127.0.0.1"));
    }

    void draggedAnywhere()
    {
        LoginDialog dialog;
        dialog.move(300, 200);
        open(dialog);
        DragBy(child<QWidget>(&dialog, "widget"), QPoint(100, 60), QPoint(-40, 25));
        // Starting at 300,200 and moving by -40,25 gives 260,225. The grab point inside the widget
        // does not change the result.
        QCOMPARE(dialog.pos(), QPoint(260, 225));
        // Once the drag has ended, the drag helper's offset reads -1,-1.
        QCOMPARE(dialog.drag()->offset(), QPoint(-1, -1));
    }

    // The frame picture's 12-pixel edges (the soft shadow) are drawn around
    // the dialog, not just its middle stretched over the whole frame.
    void frameDrawsTheBorderPicture()
    {
        // The border picture comes from the application style sheet. The sheet is removed again
        // right after rendering, so later tests run without it.
        QVERIFY(LoadStyleSheet(*qApp));
        LoginDialog dialog;
        open(dialog);
        // Rendering into a transparent image leaves the alpha of each pixel as drawn, so the
        // shadow's transparency can be compared.
        QImage image(dialog.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        dialog.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        qApp->setStyleSheet(QString());

        // Dialog pixel → the picture's pixel drawn there: one pixel inside each edge.
        const QImage border(":/image/login_border.png");
        // Each pair maps a point one pixel inside an edge of the 438 by 349 dialog to a point one
        // pixel inside the same edge of the picture. Stretching the picture's middle over the
        // frame would give different alphas at these points.
        const QList<QPair<QPoint, QPoint>> samples { { QPoint(1, 170), QPoint(1, 20) },
                                                     { QPoint(436, 170), QPoint(38, 20) },
                                                     { QPoint(200, 1), QPoint(20, 1) },
                                                     { QPoint(200, 347), QPoint(20, 38) } };
        for (const auto &sample : samples) {
            const int drawn = qAlpha(image.pixel(sample.first));
            const int wanted = qAlpha(border.pixel(sample.second));
            // A difference of up to 2 in alpha still passes.
            QVERIFY2(qAbs(drawn - wanted) <= 2, qPrintable(QString("alpha %1 at %2,%3; the picture has %4")
                                                               .arg(drawn)
                                                               .arg(sample.first.x())
                                                               .arg(sample.first.y())
                                                               .arg(wanted)));
        }
    }
};

// QTEST_MAIN creates a full QApplication, which the widgets and the top-level window lookups need.
QTEST_MAIN(TestLoginDialog)
#include "tst_logindialog.moc"
