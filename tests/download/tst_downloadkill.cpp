#include "download/peer/SeedMaker.h"
#include "tests/support/StaticWebServer.h"
#include "tests/support/TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

// A download whose process is killed (SIGKILL) goes on from its companion
// file when started again: it does not fetch the whole video again,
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

    // The pieces the companion (bencoded resume data) records as had, and
    // how many pieces the video has: its "pieces" member holds one byte
    // per piece, bit 0 set for a piece on disk.
    static QPair<int, int> companionPieces(const QByteArray &companion)
    {
        const int key = companion.indexOf("6:pieces");
        if (key < 0)
            return {-1, -1};
        const int colon = companion.indexOf(':', key + 8);
        bool ok = false;
        const int length = companion.mid(key + 8, colon - key - 8).toInt(&ok);
        if (!ok || colon < 0 || colon + 1 + length > companion.size())
            return {-1, -1};
        int had = 0;
        for (int i = 0; i < length; ++i)
            had += companion.at(colon + 1 + i) & 1;
        return {had, length};
    }

private slots:
    void killedDownloadResumesFromCompanion()
    {
        constexpr int kMiB = 1024 * 1024;
        QTemporaryDir web, save;
        QByteArray content(6 * kMiB, Qt::Uninitialized);
        QRandomGenerator(18).fillRange(reinterpret_cast<quint32 *>(content.data()), content.size() / 4);
        QVERIFY(WriteTestFile(web.filePath("lesson.mp4"), content));
        // The file server's own rate, so the transfer is steady and the
        // companion (rewritten every 300 ms) lags by a known amount.
        StaticWebServer server(web.path(), kMiB);
        QVERIFY(server.IsRunning());
        const QByteArray seed = SeedMaker::Make(web.filePath("lesson.mp4"), {server.Url("lesson.mp4")});
        QVERIFY(!seed.isEmpty());
        QVERIFY(WriteTestFile(web.filePath("lesson.seed"), seed));
        const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/peer_downloader");
        const QString companion = save.filePath("lesson.mp4.dlbt");

        QProcess first;
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        first.start(helper, {web.filePath("lesson.seed"), save.path(), QStringLiteral("39400"), QString::number(kMiB)});
        QVERIFY(first.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(companion)
                                     && lastDone(output += first.readAllStandardOutput()) >= 5 * kMiB / 2,
                                 60000);
        first.kill();
        QVERIFY(first.waitForFinished(30000));
        // What the restart will read: the companion as the killed process left it.
        const QPair<int, int> pieces = companionPieces(ReadTestFile(companion));
        QVERIFY2(pieces.second > 0, "the companion records no pieces");
        const qint64 pieceSize = (content.size() + pieces.second - 1) / pieces.second;
        const qint64 companionBytes = pieces.first * pieceSize;
        const qint64 companionAge = QFileInfo(companion).lastModified().msecsTo(QDateTime::currentDateTime());
        qDebug() << "companion age at the kill (ms)" << companionAge << "size" << QFileInfo(companion).size()
                 << "pieces" << pieces.first << "of" << pieces.second;
        const qint64 doneAtKill = lastDone(output + first.readAllStandardOutput());
        QVERIFY(doneAtKill < content.size());
        // The file server logs the request cut by the kill once it notices
        // the closed connection: wait until its count settles.
        qint64 servedBeforeKill = -1;
        for (int settled = 0; settled < 3;) {
            const qint64 served = server.BytesServed();
            settled = served == servedBeforeKill ? settled + 1 : 0;
            servedBeforeKill = served;
            QTest::qWait(300);
        }

        // A kill inside the companion's replacement leaves the temporary
        // file of the write; the restart must not keep it.
        QVERIFY(WriteTestFile(companion + QStringLiteral(".a1B2c3"), "d4:half"));

        QProcess second;
        second.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        second.start(helper, {web.filePath("lesson.seed"), save.path(), QStringLiteral("39410"), QStringLiteral("0")});
        QVERIFY(second.waitForStarted());
        QVERIFY2(second.waitForFinished(120000), second.readAllStandardError().constData());
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(ReadTestFile(save.filePath("lesson.mp4")), content);

        const qint64 servedAfterRestart = server.BytesServed() - servedBeforeKill;
        qDebug() << "done at the kill" << doneAtKill << "served before the kill" << servedBeforeKill
                 << "served after the restart" << servedAfterRestart << "beyond the video"
                 << servedBeforeKill + servedAfterRestart - content.size();
        // The companion was used: the restart fetches what it lacked and no
        // more than a few pieces besides (the one in flight, a web seed
        // request's rounding). Pieces that arrived after its last write are
        // among what it lacked: this file server sends in bursts of about a
        // second, and the kill comes right after a burst, so those can be a
        // mebibyte or two (logged above as done at the kill against the
        // companion's pieces).
        qDebug() << "the companion had" << companionBytes << "bytes; done at the kill" << doneAtKill;
        QVERIFY(servedAfterRestart < content.size());
        QVERIFY2(servedAfterRestart <= content.size() - companionBytes + 4 * pieceSize,
                 qPrintable(QStringLiteral("fetched %1 after the restart, the companion lacked %2")
                                .arg(servedAfterRestart)
                                .arg(content.size() - companionBytes)));

        // Only the video and (until the queue removes them) its companion
        // and the copy that companion replaced: no temporary file of an
        // interrupted companion write.
        const QStringList files = QDir(save.path()).entryList(QDir::Files | QDir::Hidden);
        for (const QString &name : files)
            QVERIFY2(name == QLatin1String("lesson.mp4") || name == QLatin1String("lesson.mp4.dlbt")
                         || name == QLatin1String("lesson.mp4.dlbt.prev"),
                     qPrintable(name));
    }
};

QTEST_GUILESS_MAIN(TestDownloadKill)
#include "tst_downloadkill.moc"
