#include "download/peer/SeedMaker.h"
#include "tests/download/StaticWebServer.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// A download whose process is killed (SIGKILL) goes on from its companion
// file when started again: it fetches little more than what was missing,
// ends with the exact bytes, and leaves no half-written file beside them.
class TestDownloadKill : public QObject
{
    Q_OBJECT

private:
    static qint64 lastDone(const QByteArray &output)
    {
        qint64 done = -1;
        for (const QByteArray &line : output.split('\n')) {
            if (line.startsWith("done "))
                done = line.mid(5).toLongLong();
        }
        return done;
    }

private slots:
    void killedDownloadResumesFromCompanion()
    {
        constexpr int kMiB = 1024 * 1024;
        QTemporaryDir web, save;
        QByteArray content(6 * kMiB, Qt::Uninitialized);
        QRandomGenerator(18).fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
        QVERIFY(WriteTestFile(web.filePath("lesson.mp4"), content));
        StaticWebServer server(web.path());
        QVERIFY(server.IsRunning());
        const QByteArray seed = SeedMaker::Make(web.filePath("lesson.mp4"), {server.Url("lesson.mp4")});
        QVERIFY(!seed.isEmpty());
        QVERIFY(WriteTestFile(web.filePath("lesson.seed"), seed));
        const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/peer_downloader");
        const QString companion = save.filePath("lesson.mp4.dlbt");

        QProcess first;
        first.start(helper, {web.filePath("lesson.seed"), save.path(), QStringLiteral("39400"), QString::number(kMiB)});
        QVERIFY(first.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(companion)
                                     && lastDone(output += first.readAllStandardOutput()) >= 5 * kMiB / 2,
                                 60000);
        first.kill();
        QVERIFY(first.waitForFinished(30000));
        const qint64 doneAtKill = lastDone(output + first.readAllStandardOutput());
        QVERIFY(doneAtKill < content.size());
        const qint64 servedBeforeKill = server.BytesServed();

        QProcess second;
        second.start(helper, {web.filePath("lesson.seed"), save.path(), QStringLiteral("39410"), QStringLiteral("0")});
        QVERIFY(second.waitForStarted());
        QVERIFY2(second.waitForFinished(120000), second.readAllStandardError().constData());
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(ReadTestFile(save.filePath("lesson.mp4")), content);

        const qint64 servedAfterRestart = server.BytesServed() - servedBeforeKill;
        qDebug() << "done at the kill" << doneAtKill << "served after the restart" << servedAfterRestart;
        // The companion is rewritten every 300 ms at 1 MiB/s: what came after
        // its last write and the pieces in flight are fetched again, no more.
        QVERIFY(servedAfterRestart <= content.size() - doneAtKill + kMiB);

        // Only the video and (until the queue removes it) its companion:
        // no temporary file of an interrupted companion write.
        const QStringList files = QDir(save.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : files)
            QVERIFY2(name == QLatin1String("lesson.mp4") || name == QLatin1String("lesson.mp4.dlbt"), qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestDownloadKill)
#include "tst_downloadkill.moc"
