#include "TableCells.h"

#include "core/AppValues.h"
#include "download/DownloadQueue.h"
#include "downloadview/DownloadAllPage.h"
#include "downloadview/DownloadPage.h"
#include "downloadview/DownloadProgressItem.h"
#include "store/ClassRecords.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/VideoRecords.h"
#include "tests/support/ClientCall.h"
#include "tests/support/DemoServer.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestWidgets.h"

#include <QPushButton>
#include <QtTest>

// The download list against a real download: the demo school serves the
// record, the seed and the video (slowed down), the real queue and peer
// session fetch it, and the row follows every step live.
class TestDownloadLive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        qputenv("VANTRO_SERVER", m_server.baseUrl().toUtf8());
        TestEnvironment::UseUser(m_server.student().code);
        SetAppValue(QStringLiteral("password"), m_server.student().password);
        InitDefaultSettings();
        const QString videos = m_env.path(QStringLiteral("videos"));
        SetAppValue(QStringLiteral("settings_cachepath"), videos);
        SetUserValue(QStringLiteral("settings_cachepath"), videos);
        SetAppValue(QStringLiteral("settings_speedlimit"), false);

        const QJsonObject classes = ClientCall(m_server.baseUrl(), QStringLiteral("GetClassList"));
        QVERIFY(classes.value(QStringLiteral("Data")).isArray());
        SaveClassList(classes.value(QStringLiteral("Data")));
        // Its start-up recovery would resume the paused row below by itself.
        QVERIFY(DownloadQueue::Instance());
    }

    // A paused download is resumed from its row: the bar grows and the
    // speed shows while it runs; once complete the row leaves the list and
    // the lesson counts as downloaded.
    void resumedRowProgressesLive()
    {
        const QString videoId = QStringLiteral("10001");
        UpdateVideo(videoId,
                    {{QStringLiteral("title"), QStringLiteral("第1讲 细胞膜的结构和物质转运功能")},
                     {QStringLiteral("classid"), QStringLiteral("11111")},
                     {QStringLiteral("status"), 0},
                     {QStringLiteral("pause"), true},
                     {QStringLiteral("waiting"), false}},
                    true);
        QVERIFY(m_server.setVideoLimits(5000));

        DownloadPage page;
        page.resize(1200, 700);
        page.show();
        page.SwitchPage(QStringLiteral("downlist"));
        auto *table = child<DownloadAllPage>(&page, QStringLiteral("pageDownloadAll"));
        QTRY_VERIFY(!table->IsBuilding());
        QCOMPARE(child<QPushButton>(&page, QStringLiteral("buttonDownloadList"))->text(), QStringLiteral("下载列表（1）"));
        const TableCells::ProgressCell cell(table, videoId);
        auto progress = [&] { return &cell; };
        const TableCells::OperationCell operation(table, videoId);
        const QString resume = QStringLiteral("buttonFirst");
        QCOMPARE(operation.Text(resume), QStringLiteral("继续"));
        QCOMPARE(progress()->CurrentLook(), DownloadProgressItem::Paused);

        QVERIFY(operation.Click(resume));
        QTRY_COMPARE_WITH_TIMEOUT(operation.Text(resume), QStringLiteral("暂停"), 30000);
        // Part-way: the bar has moved, the speed is shown in the running look.
        QTRY_VERIFY_WITH_TIMEOUT(table->RowOfVideo().contains(videoId) && progress()->Value() > 0
                                     && progress()->Value() < 100
                                     && table->RowRecords().value(1).value(QStringLiteral("speed")).toLongLong() > 0,
                                 60000);
        QCOMPARE(progress()->CurrentLook(), DownloadProgressItem::Running);
        QVERIFY(progress()->IsSpeedShown());
        QVERIFY(progress()->SpeedLabelText().contains(QStringLiteral("KB/s")));
        const int partWay = progress()->Value();

        QVERIFY(m_server.clearFaults());
        QTRY_VERIFY_WITH_TIMEOUT(!table->RowOfVideo().contains(videoId), 120000);
        QVERIFY(partWay > 0);
        QCOMPARE(child<QPushButton>(&page, QStringLiteral("buttonDownloadList"))->text(), QStringLiteral("下载列表（0）"));
        QCOMPARE(child<QPushButton>(&page, QStringLiteral("buttonDownloadFinish"))->text(), QStringLiteral("已下载（1）"));
        QCOMPARE(table->RowRecords().size(), 0);
    }

private:
    TestEnvironment m_env;
    DemoServer m_server;
};

QTEST_MAIN(TestDownloadLive)
#include "tst_downloadlive.moc"
