#include "tests/support/DemoServer.h"
#include "updater/IniFile.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The whole update road with the real pieces: the demo server publishes a
// newer client; a host of the updater library finds it, fetches the updater
// program, agrees and ends; the updater program installs the signed package
// and starts the new client.
class TestUpdateDemo : public QObject
{
    Q_OBJECT

private slots:
    void publishedVersionIsInstalled();
};

void TestUpdateDemo::publishedVersionIsInstalled()
{
    const QString built = QStringLiteral(VANTRO_BINARY_DIR "/bin/");
    QTemporaryDir root;
    const QString installed = root.filePath(QStringLiteral("installed/bin/"));
    const QString next = root.filePath(QStringLiteral("next/"));
    const QString marker = root.filePath(QStringLiteral("started.txt"));

    // The installed client: the library host stands in for the client program.
    QVERIFY(CopyExecutable(QStringLiteral(UPKEEPER_HOST), installed + QStringLiteral("upkeeper_host")));
    QVERIFY(CopyExecutable(built + QStringLiteral("libupkeeper.so"), installed + QStringLiteral("libupkeeper.so")));
    QVERIFY(CopyExecutable(built + QStringLiteral("Updater"), installed + QStringLiteral("Updater")));
    QVERIFY(WriteTestFile(root.filePath(QStringLiteral("installed/cfg/ver.ini")), "[update]\nVERSION=1\n"));

    // The newer client the server publishes.
    QVERIFY(WriteTestFile(next + QStringLiteral("vantro"),
                      "#!/bin/sh\necho new > '" + marker.toUtf8() + ".part' && mv '" + marker.toUtf8() + ".part' '"
                          + marker.toUtf8() + "'\n",
                      true));
    QVERIFY(CopyExecutable(built + QStringLiteral("libupkeeper.so"), next + QStringLiteral("libupkeeper.so")));
    QVERIFY(CopyExecutable(built + QStringLiteral("Updater"), next + QStringLiteral("Updater")));

    QElapsedTimer clock;
    clock.start();
    DemoServer server;
    QVERIFY2(server.start({QStringLiteral("--update-publish"), QStringLiteral("1"), QStringLiteral("--update-from"), next, QStringLiteral("--update-version"), QStringLiteral("2")}),
             qPrintable(server.errorText()));
    const QByteArray published = ReadTestFile(server.contentDir() + QStringLiteral("/update/ver.ini"));
    QVERIFY2(published.contains("packageSignature="), published.constData());
    qDebug() << "demo server ready after" << clock.elapsed() << "ms";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTRO_UPDATE_SERVER"), server.baseUrl());
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess host;
    host.setProcessEnvironment(environment);
    // The host's output goes to a pipe that closes when the host ends, as a
    // client started from a closed terminal would have: the updater program
    // it started must survive writing to it.
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(installed + QStringLiteral("upkeeper_host"), QStringList());
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitCode(), 0);
    qDebug().noquote() << host.readAll();

    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 30000);
    QCOMPARE(ReadTestFile(marker).trimmed(), QByteArray("new"));
    QCOMPARE(ReadTestFile(installed + QStringLiteral("vantro")), ReadTestFile(next + QStringLiteral("vantro")));
    QVERIFY(QFile::exists(root.filePath(QStringLiteral("installed/cfg/Updater"))));

    CIniFile local(root.filePath(QStringLiteral("installed/cfg/ver.ini")).toStdString());
    QVERIFY(local.Load());
    QCOMPARE(QString::fromStdString(local.Get("update", "VERSION")), QStringLiteral("2"));
    CIniFile server_ini(server.contentDir().toStdString() + "/update/ver.ini");
    QVERIFY(server_ini.Load());
    QCOMPARE(local.Get("update", "updateFile"), server_ini.Get("update", "updateFile"));
    QVERIFY(!local.Has("time", "updateTime"));
}

QTEST_GUILESS_MAIN(TestUpdateDemo)
#include "tst_updatedemo.moc"
