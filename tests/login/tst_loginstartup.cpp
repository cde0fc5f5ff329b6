#include "store/SharedStore.h"
#include "store/ValueNames.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"

#include <QProcess>
#include <QtTest>

// The real program: start-up shows the login dialog before anything else,
// and a login remembered with automatic login carries it through the three
// requests to the main window, which then keeps running.
class TestLoginStartup : public QObject
{
    Q_OBJECT

private:
    QStringList actions(const DemoServer &server) const
    {
        QStringList list;
        for (const QJsonObject &entry : server.requestLog())
            list << entry.value("action").toString();
        return list;
    }

private slots:
    void automaticLoginReachesTheMainWindow()
    {
        DemoServer server;
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        TestEnvironment environment;
        const DemoServer::Student student = server.student(0);
        SetSharedValue(ValueNames::kLastLoginUser, student.code);
        SetSharedValue(ValueNames::kPassword, student.password);
        SetSharedValue(ValueNames::kRememberPassword, true);
        SetSharedValue(ValueNames::kAutoLogin, true);

        QProcess client;
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert("VANTRO_SERVER", server.baseUrl());
        variables.insert("HOME", environment.root());
        // Its own single-instance segment, apart from any other client running here.
        variables.insert("TMPDIR", environment.root());
        client.setProcessEnvironment(variables);
        client.setWorkingDirectory(environment.root());
        client.setProcessChannelMode(QProcess::MergedChannels);
        client.start(QStringLiteral(VANTRO_BINARY_DIR "/bin/vantro"), QStringList());
        QVERIFY(client.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(actions(server).contains("GetVideoRecord"), 30000);
        QCOMPARE(actions(server).mid(0, 3), QStringList({ "UserLogin", "GetClassList", "GetVideoRecord" }));
        // After "登录成功" the main window runs the event loop: the process stays.
        QVERIFY2(!client.waitForFinished(3000), client.readAll().constData());
        client.terminate();
        if (!client.waitForFinished(5000))
            client.kill();
    }
};

QTEST_GUILESS_MAIN(TestLoginStartup)
#include "tst_loginstartup.moc"
