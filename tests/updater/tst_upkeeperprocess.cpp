#include "tests/support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// The real shared library in a host process: agreeing to the update starts
// the updater program of the host's folder and ends the host with code 0.
class TestUpkeeperProcess : public QObject
{
    Q_OBJECT

private slots:
    void agreeingStartsUpdaterAndEndsHost();
};

void TestUpkeeperProcess::agreeingStartsUpdaterAndEndsHost()
{
    LoopbackHttpServer server;
    QVERIFY(server.Start());
    // The server offers version 2 against the version 1 written into cfg/ver.ini below.
    server.SetFile("/update/ver.ini", "[update]\nVERSION=2\n");

    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("cfg"))));
    QVERIFY(QFile::copy(QStringLiteral(UPKEEPER_HOST), bin + QStringLiteral("/upkeeper_host")));
    QVERIFY(QFile::copy(QStringLiteral(VANTRO_BINARY_DIR "/bin/libupkeeper.so"), bin + QStringLiteral("/libupkeeper.so")));
    QFile local(root.filePath(QStringLiteral("cfg/ver.ini")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write("[update]\nVERSION=1\n");
    local.close();

    // The updater program stands in as a script that writes down its arguments.
    const QString record = root.filePath(QStringLiteral("arguments.txt"));
    QFile updater(bin + QStringLiteral("/Updater"));
    QVERIFY(updater.open(QIODevice::WriteOnly));
    // The script writes a .part file and then renames it, so the file the test polls for appears
    // only once every argument is in it.
    updater.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1.part' && mv '%1.part' '%1'\n").arg(record).toUtf8());
    updater.close();
    // Without the owner's execute bit the script could not be started as a program.
    QVERIFY(updater.setPermissions(updater.permissions() | QFileDevice::ExeOwner));

    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The host gets a copy of the system environment plus the server address, so the library
    // inside it talks to the loopback server.
    environment.insert(QStringLiteral("VANTRO_UPDATE_SERVER"), QString::fromStdString(server.Base()));
    host.setProcessEnvironment(environment);
    host.start(bin + QStringLiteral("/upkeeper_host"), QStringList());
    // The host sleeps 30 seconds and returns 3 if nothing ends it, so a finish within 20 seconds
    // with code 0 means the library ended it.
    QVERIFY(host.waitForFinished(20000));
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 0);
    QVERIFY(host.readAllStandardOutput().contains("notification 0"));

    // The updater may still be running after the host has ended, so the record is polled for up to
    // 5 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record), 5000);
    QFile arguments(record);
    QVERIFY(arguments.open(QIODevice::ReadOnly));
    // printf writes one argument per line: "0", then the bin folder with a trailing slash.
    QCOMPARE(QString::fromUtf8(arguments.readAll()), QStringLiteral("0\n%1/\n").arg(bin));
    QVERIFY(local.open(QIODevice::ReadOnly));
    QVERIFY(local.readAll().contains("[time]\nupdateTime="));
}

QTEST_GUILESS_MAIN(TestUpkeeperProcess)
#include "tst_upkeeperprocess.moc"
