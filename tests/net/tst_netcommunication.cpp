/*
 * Tests the blocking NetCommunication request. Execute sends the parameters as a key-sorted query
 * with sign appended to the path "Open/<action>/" under the base URL. When wait text is set, it
 * shows a WaitDialog over the owner until the answer arrives. It returns the reply body, or empty
 * text when the server is down, answers with an HTTP error, times out, or the dialog is closed by
 * others. One object can run several actions in turn, and nothing from an abandoned request may
 * reach a later one.
 */
#include "shell/NetCommunication.h"
#include "shell/WaitDialog.h"
#include "tests/support/ScriptedHttpServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

namespace {
// Finds the first visible WaitDialog among the top-level widgets, or nullptr when none is showing.
WaitDialog *visibleWaitDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<WaitDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

RequestParameters someParameters()
{
    // The parameters are given out of order; the checked query shows them sorted by key.
    return { { "usermark", "plzk0" }, { "user", "test1" }, { "pwd", "pw" }, { "timestamp", "1449000000000" } };
}
} // namespace

class TestNetCommunication : public QObject
{
    Q_OBJECT

private slots:
    void replyTextAndWaitDialog()
    {
        ScriptedHttpServer server;
        server.setMode(ScriptedHttpServer::Hold);
        server.setReply("{\"Code\":\"200\",\"Message\":\"好\"}");
        QWidget owner;
        owner.resize(500, 400);
        owner.show();
        NetCommunication net(&owner);
        // The timeout defaults to 10000 ms before any SetTimeout call.
        QCOMPARE(net.timeout(), 10000);
        net.SetBaseUrl(server.baseUrl());
        net.SetAction("UserLogin");
        net.SetParameters(someParameters());
        net.SetWaitText("正在验证用户信息，请稍后...");

        // While the server holds the answer, the wait dialog shows the text over the owner.
        QString shownText;
        QWidget *shownParent = nullptr;
        // The server signals when the request arrives; 50 ms later the check records the dialog's
        // text and parent, then releases the answer, all before Execute returns.
        const auto connection = connect(&server, &ScriptedHttpServer::requestReceived, this, [&] {
            QTimer::singleShot(50, &server, [&] {
                if (WaitDialog *dialog = visibleWaitDialog()) {
                    shownText = dialog->Text();
                    shownParent = dialog->parentWidget();
                }
                server.releaseHeld();
            });
        });
        QCOMPARE(net.Execute(), QString("{\"Code\":\"200\",\"Message\":\"好\"}"));
        // Disconnected so this lambda, which captures locals, does not run for the second request.
        disconnect(connection);
        QCOMPARE(shownText, QString("正在验证用户信息，请稍后..."));
        QCOMPARE(shownParent, &owner);
        QVERIFY(!visibleWaitDialog());

        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(server.requests.first().path, QString("/Open/UserLogin/"));
        QVERIFY(server.requests.first().query.startsWith("pwd=pw&timestamp=1449000000000&user=test1&usermark=plzk0&sign="));

        // The same object serves the next action with the same parameters.
        server.setMode(ScriptedHttpServer::Answer);
        server.setReply("{\"Code\":\"200\",\"Data\":[]}");
        net.SetAction("GetClassList");
        net.SetWaitText("正在同步课程目录，请稍后...");
        QCOMPARE(net.Execute(), QString("{\"Code\":\"200\",\"Data\":[]}"));
        QCOMPARE(server.requests.size(), 2);
        QCOMPARE(server.requests.at(1).path, QString("/Open/GetClassList/"));
        // The parameters, including the fixed timestamp, are unchanged, so the query and its sign
        // match exactly.
        QCOMPARE(server.requests.at(1).query, server.requests.at(0).query);
    }

    void failuresGiveEmptyText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("serverDown");
        QTest::newRow("server down") << 200 << true;
        QTest::newRow("HTTP 500") << 500 << false;
        QTest::newRow("HTTP 404") << 404 << false;
    }

    void failuresGiveEmptyText()
    {
        QFETCH(int, status);
        QFETCH(bool, serverDown);
        QString base;
        ScriptedHttpServer server;
        server.setReply("{\"Code\":\"200\"}", status);
        if (serverDown) {
            // The probe claims a free port and is destroyed at the end of this block, leaving a
            // closed port that refuses connections.
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            base = QString("http://127.0.0.1:%1/").arg(probe.serverPort());
        } else {
            base = server.baseUrl();
        }
        NetCommunication net;
        net.SetBaseUrl(base);
        net.SetAction("UserLogin");
        net.SetParameters(someParameters());
        net.SetWaitText("wait");
        // Bounds the wait in case a failure shows up as a stall rather than an error.
        net.SetTimeout(3000);
        QCOMPARE(net.Execute(), QString());
    }

    void timeout_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::newRow("short") << 300;
        // The default, proven once.
        QTest::newRow("default 10000 ms") << -1;
    }

    void timeout()
    {
        QFETCH(int, timeout);
        ScriptedHttpServer server;
        server.setMode(ScriptedHttpServer::Silent);
        NetCommunication net;
        net.SetBaseUrl(server.baseUrl());
        net.SetAction("UserLogin");
        net.SetParameters(someParameters());
        net.SetWaitText("wait");
        if (timeout > 0)
            net.SetTimeout(timeout);
        const int expected = timeout > 0 ? timeout : 10000;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(net.Execute(), QString());
        // Allows 5% below the timeout for timer granularity; on failure the elapsed milliseconds
        // are printed.
        QVERIFY2(clock.elapsed() >= expected * 95 / 100, qPrintable(QString::number(clock.elapsed())));
        // The silent server did receive the request; it just never answered.
        QCOMPARE(server.requests.size(), 1);
        QVERIFY(!visibleWaitDialog());

        // Nothing of the abandoned request is left to fire later.
        server.setMode(ScriptedHttpServer::Answer);
        net.SetTimeout(5000);
        // A fresh request on the same object must get this answer, not a leftover from the
        // timed-out one.
        QCOMPARE(net.Execute(), QString("{\"Code\":\"200\",\"Message\":\"ok\"}"));
    }

    void waitDialogClosedByOthers()
    {
        ScriptedHttpServer server;
        server.setMode(ScriptedHttpServer::Hold);
        server.setReply("{\"Code\":\"200\",\"Message\":\"late\"}");
        NetCommunication net;
        net.SetBaseUrl(server.baseUrl());
        net.SetAction("UserLogin");
        net.SetParameters(someParameters());
        net.SetWaitText("wait");
        connect(&server, &ScriptedHttpServer::requestReceived, this, [&] {
            // Rejecting the dialog 20 ms after the request arrives makes Execute return empty
            // while the server still holds the answer.
            QTimer::singleShot(20, &server, [] {
                if (WaitDialog *dialog = visibleWaitDialog())
                    dialog->reject();
            });
        });
        QCOMPARE(net.Execute(), QString());
        // The held answer is now sent back to a request that has already been given up.
        server.releaseHeld();
        QTest::qWait(100);

        // The late answer must not leak into the next request's text.
        disconnect(&server, nullptr, this, nullptr);
        server.setMode(ScriptedHttpServer::Answer);
        server.setReply("{\"Code\":\"200\",\"Message\":\"next\"}");
        QCOMPARE(net.Execute(), QString("{\"Code\":\"200\",\"Message\":\"next\"}"));
    }

    void withoutWaitText()
    {
        ScriptedHttpServer server;
        NetCommunication net;
        net.SetBaseUrl(server.baseUrl());
        net.SetAction("GetVideoRecord");
        net.SetParameters(someParameters());
        QCOMPARE(net.Execute(), QString("{\"Code\":\"200\",\"Message\":\"ok\"}"));
        // Without wait text, no dialog is shown at any point.
        QVERIFY(!visibleWaitDialog());
    }
};

// Needs a full QApplication because these tests create widgets and dialogs.
QTEST_MAIN(TestNetCommunication)
#include "tst_netcommunication.moc"
