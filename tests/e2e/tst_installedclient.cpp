#include "core/Md5Hex.h"
#include "store/Database.h"
#include "store/SharedStore.h"
#include "store/ValueNames.h"
#include "tests/e2e/ClientAccount.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Accounts that exist nowhere else on the machine, so nothing of a real
// student's is touched; numeric ids need no entry in the password file.
constexpr uint kStudentUid = 64123;
constexpr uint kSecondStudentUid = 64124;

const QString kClient = QStringLiteral(VANTRO_BINARY_DIR "/bin/vantro");

struct FileState
{
    int mode = -1;
    int owner = -1;
};

FileState stateOf(const QString &path)
{
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return {int(info.st_mode & 07777), int(info.st_uid)};
}

void stopClient(QProcess &client)
{
    if (client.state() == QProcess::NotRunning)
        return;
    client.terminate();
    if (!client.waitForFinished(10000))
        client.kill();
    client.waitForFinished(5000);
}

// Writes the login the dialog remembers, with automatic login, into the
// shared database of a data folder, as an earlier session of the student
// would have left it.
void rememberLogin(const QString &dataFolder, const DemoServer::Student &student)
{
    const QByteArray previous = qgetenv("VANTRO_DATA_DIR");
    qputenv("VANTRO_DATA_DIR", QFile::encodeName(dataFolder));
    ForgetCheckedDatabases();
    SetSharedValue(ValueNames::kLastLoginUser, student.code);
    SetSharedValue(ValueNames::kPassword, student.password);
    SetSharedValue(ValueNames::kRememberPassword, true);
    SetSharedValue(ValueNames::kAutoLogin, true);
    DefaultConnection().close();
    qputenv("VANTRO_DATA_DIR", previous);
}

QVariant sharedValueIn(const QString &dataFolder, const QString &key)
{
    const QByteArray previous = qgetenv("VANTRO_DATA_DIR");
    qputenv("VANTRO_DATA_DIR", QFile::encodeName(dataFolder));
    const QVariant value = SharedValue(key);
    DefaultConnection().close();
    qputenv("VANTRO_DATA_DIR", previous);
    return value;
}
} // namespace

// The real client as students run it once installed: the program folder
// belongs to root, and several accounts share the machine.
class TestInstalledClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!ClientAccount::CanSwitchUser())
            QSKIP("needs root and setpriv to run the client as other accounts");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        QVERIFY(m_server.students().size() >= 2);
    }

    void clientKeepsItsData_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("program folder writable") << "beside";
        QTest::newRow("program folder not writable") << "fallback";
        QTest::newRow("nothing writable") << "nowhere";
    }

    // The login dialog reads the shared database at once, an online login
    // writes the user's, and the next start logs in offline from both.
    void clientKeepsItsData()
    {
        QFETCH(QString, where);
        QTemporaryDir root;
        QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
        const ClientAccount student(root.path(), kStudentUid);
        const DemoServer::Student account = m_server.student(0);

        // An installed copy: root's folder, mode 0755, unless the row gives it to the student.
        const QString install = root.path() + QStringLiteral("/opt/vantro");
        const QString program = install + QStringLiteral("/bin/vantro");
        QVERIFY(CopyExecutable(kClient, program));
        if (QFileInfo::exists(QStringLiteral(VANTRO_BINARY_DIR "/bin/libupkeeper.so")))
            QVERIFY(CopyExecutable(QStringLiteral(VANTRO_BINARY_DIR "/bin/libupkeeper.so"),
                                   install + QStringLiteral("/bin/libupkeeper.so")));
        for (const QString &folder : {root.path() + QStringLiteral("/opt"), install, install + QStringLiteral("/bin")})
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        if (where == "beside")
            QVERIFY(student.Own(install));

        QProcessEnvironment environment = student.Environment(m_server.baseUrl());
        const QString share = student.home() + QStringLiteral("/.local/share/Vantro");
        const QString dataFolder = where == "beside" ? install + QStringLiteral("/data") : share + QStringLiteral("/data");
        const QString sharedFile = dataFolder + QLatin1Char('/') + QFileInfo(SharedDatabasePath()).fileName();
        if (where == "nowhere") {
            const QString locked = root.path() + QStringLiteral("/locked-home");
            QVERIFY(QDir().mkpath(locked));
            QVERIFY(::chmod(QFile::encodeName(locked).constData(), 0755) == 0);
            environment.insert(QStringLiteral("HOME"), locked);
        }

        // A client an earlier test left may still be closing; a first start
        // that meets it hands over and ends, which is not what is tested here.
        auto handOverHeld = [] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, 54330);
            return probe.waitForConnected(500);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(!handOverHeld(), "a client of an earlier test still holds the hand-over port", 60000);

        // First start: nothing exists yet.
        QVERIFY(student.ResetDebugLog());
        QProcess client;
        student.Start(client, program, {}, environment);
        QVERIFY(client.waitForStarted());
        if (where == "nowhere") {
            // A message box names the folders tried; the client waits there, alive.
            QTRY_VERIFY_WITH_TIMEOUT(student.DebugText().contains(QStringLiteral("no data folder can be used")), 60000);
            QVERIFY(!client.waitForFinished(2000));
            QVERIFY(!student.DebugText().contains(QStringLiteral("MainWidget")));
            stopClient(client);
            QVERIFY(!QFileInfo::exists(install + QStringLiteral("/data")));
            return;
        }
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(sharedFile).isFile(),
                                  qPrintable(QStringLiteral("client %1, its log:\n%2")
                                                 .arg(client.state() == QProcess::NotRunning
                                                          ? QStringLiteral("ended with %1").arg(client.exitCode())
                                                          : QStringLiteral("running"),
                                                      student.DebugText().right(3000))),
                                  60000);
        QTest::qWait(500); // its table is created right after the file
        stopClient(client);
        const QStringList created = where == "beside"
                                        ? QStringList{dataFolder}
                                        : QStringList{share, dataFolder, share + QStringLiteral("/cache"), share + QStringLiteral("/cfg")};
        for (const QString &folder : created) {
            QCOMPARE(stateOf(folder).mode, 0700);
            QCOMPARE(stateOf(folder).owner, int(kStudentUid));
        }
        if (where == "fallback")
            QVERIFY2(!QFileInfo::exists(install + QStringLiteral("/data")), "wrote beside the program");
        QCOMPARE(stateOf(sharedFile).mode, 0600);

        // A student who logged in before with automatic login on.
        rememberLogin(dataFolder, account);
        QVERIFY(student.ResetDebugLog());
        m_server.clearRequestLog();
        student.Start(client, program, {}, environment);
        QTRY_VERIFY_WITH_TIMEOUT(!m_server.requestLog(QStringLiteral("GetVideoRecord")).isEmpty(), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(student.DebugText().contains(QStringLiteral("MainWidget::SwitchPage")), 60000);
        QVERIFY2(client.state() == QProcess::Running, client.readAll().constData());
        stopClient(client);
        const QString userFile = dataFolder + QLatin1Char('/') + Md5Hex(account.code + QStringLiteral("20090317"))
                                 + QStringLiteral(".db");
        QCOMPARE(stateOf(userFile).mode, 0600);
        QCOMPARE(stateOf(userFile).owner, int(kStudentUid));
        QCOMPARE(stateOf(sharedFile).owner, int(kStudentUid));
        QCOMPARE(sharedValueIn(dataFolder, ValueNames::kLastLoginUser).toString(), account.code);

        // The school cannot be reached: the remembered login works offline,
        // which reads the user's database back.
        QVERIFY(student.ResetDebugLog());
        environment.insert(QStringLiteral("VANTRO_SERVER"), QStringLiteral("http://127.0.0.1:1/"));
        student.Start(client, program, {}, environment);
        QTRY_VERIFY_WITH_TIMEOUT(student.DebugText().contains(QStringLiteral("MainWidget::SwitchPage")), 60000);
        QVERIFY2(student.DebugText().contains(QStringLiteral("offline login for")), qPrintable(student.DebugText()));
        QVERIFY(!student.DebugText().contains(QStringLiteral("离线登录：密码不正确")));
        QVERIFY(client.state() == QProcess::Running);
        stopClient(client);
    }

    // Root's client holds the hand-over port; an ordinary account's client
    // starts beside it, and each account's second start reaches its own client.
    void twoAccountsEachKeepTheirClient()
    {
        QTemporaryDir root;
        QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
        // The accounts meet in one temporary folder, as in the system's /tmp.
        const QString sharedTemp = root.path() + QStringLiteral("/tmp");
        QVERIFY(QDir().mkpath(sharedTemp));
        QVERIFY(::chmod(QFile::encodeName(sharedTemp).constData(), 01777) == 0);

        const ClientAccount first(root.path(), ::getuid());
        const ClientAccount second(root.path(), kSecondStudentUid);
        const QList<const ClientAccount *> accounts{&first, &second};
        QList<QProcessEnvironment> environments;
        for (int i = 0; i < 2; ++i) {
            const QString data = accounts[i]->home() + QStringLiteral("/data");
            QVERIFY(QDir().mkpath(data));
            rememberLogin(data, m_server.student(i));
            QVERIFY(accounts[i]->Own(data));
            QVERIFY(accounts[i]->ResetDebugLog());
            QProcessEnvironment environment = accounts[i]->Environment(m_server.baseUrl());
            environment.insert(QStringLiteral("VANTRO_DATA_DIR"), data);
            environment.insert(QStringLiteral("TMPDIR"), sharedTemp);
            environments << environment;
        }

        m_server.clearRequestLog();
        QProcess clients[2];
        for (int i = 0; i < 2; ++i) {
            accounts[i]->Start(clients[i], kClient, {}, environments[i]);
            QTRY_VERIFY_WITH_TIMEOUT(accounts[i]->DebugText().contains(QStringLiteral("MainWidget::SwitchPage")), 60000);
            QCOMPARE(m_server.requestLog(QStringLiteral("GetVideoRecord")).size(), i + 1);
        }
        // Each client listens on a port of its own and wrote it into its account's segment.
        const QRegularExpression published(QStringLiteral("go to port (\\d+)"));
        const int firstPort = published.match(first.DebugText()).captured(1).toInt();
        const int secondPort = published.match(second.DebugText()).captured(1).toInt();
        QVERIFY2(firstPort > 0 && secondPort > 0 && firstPort != secondPort, qPrintable(second.DebugText()));
        if (firstPort == 54330) // unless a client of another test run on this machine holds it
            QVERIFY2(second.DebugText().contains(QStringLiteral("not bound")), qPrintable(second.DebugText()));
        for (QProcess &client : clients)
            QVERIFY2(client.state() == QProcess::Running, client.readAll().constData());

        for (int i = 0; i < 2; ++i) {
            const QString lesson = accounts[i]->home() + QStringLiteral("/lesson %1.vantro").arg(i);
            QVERIFY(WriteTestFile(lesson, "video"));
            QVERIFY(accounts[i]->Own(lesson));
            QProcess again;
            accounts[i]->Start(again, kClient, {lesson}, environments[i]);
            QVERIFY(again.waitForFinished(60000));
            QCOMPARE(again.exitCode(), 0);
            QTRY_VERIFY_WITH_TIMEOUT(accounts[i]->DebugText().contains(QStringLiteral("hand-over \"%1\"").arg(lesson)), 30000);
            QVERIFY(!accounts[1 - i]->DebugText().contains(lesson));
        }
        for (QProcess &client : clients) {
            QVERIFY2(client.state() == QProcess::Running, client.readAll().constData());
            stopClient(client);
        }
    }

private:
    // Keeps this process's own store calls (file names) out of the build folder.
    TestEnvironment m_env;
    DemoServer m_server;
};

QTEST_GUILESS_MAIN(TestInstalledClient)
#include "tst_installedclient.moc"
