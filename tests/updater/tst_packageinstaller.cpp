#include "updater/program/ClientProcessWatch.h"
#include "updater/program/PackageInstaller.h"
#include "tests/support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestPackageInstaller : public QObject
{
    Q_OBJECT

private slots:
    void failedSwapRestoresOldFiles();
    void recoveryNeverDropsOldFiles();
    void seesTheRunningClient();
};

// A file of the package that cannot be put in place (a plain file sits where
// its folder should be) makes the installer move back the files it already
// replaced and remove the ones it added.
void TestPackageInstaller::failedSwapRestoresOldFiles()
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    QVERIFY(WriteTestFile(bin + QStringLiteral("/vantro"), "old client", true));
    QVERIFY(WriteTestFile(bin + QStringLiteral("/zz"), "a file where the package wants a folder"));
    const QString next = root.filePath(QStringLiteral("next"));
    QVERIFY(WriteTestFile(next + QStringLiteral("/vantro"), "new client", true));
    QVERIFY(WriteTestFile(next + QStringLiteral("/added.txt"), "added"));
    QVERIFY(WriteTestFile(next + QStringLiteral("/zz/inside.txt"), "blocked"));
    const QString archive = root.filePath(QStringLiteral("package.tar.gz"));
    QCOMPARE(QProcess::execute(QStringLiteral("tar"),
                               {QStringLiteral("-czf"), archive, QStringLiteral("-C"), next, QStringLiteral(".")}),
             0);

    PackageInstaller installer(bin);
    QVERIFY(!installer.Install(archive));
    QVERIFY(!installer.ErrorText().isEmpty());
    QCOMPARE(ReadTestFile(bin + QStringLiteral("/vantro")), QByteArray("old client"));
    QCOMPARE(ReadTestFile(bin + QStringLiteral("/zz")), QByteArray("a file where the package wants a folder"));
    QVERIFY(!QFile::exists(bin + QStringLiteral("/added.txt")));
    QVERIFY(!QFile::exists(bin + QStringLiteral("/.update-new")));
    QVERIFY(!QFile::exists(bin + QStringLiteral("/.update-old")));

    // With the obstacle gone the same package installs.
    QVERIFY(QFile::remove(bin + QStringLiteral("/zz")));
    QVERIFY(installer.Install(archive));
    QCOMPARE(ReadTestFile(bin + QStringLiteral("/vantro")), QByteArray("new client"));
    QCOMPARE(ReadTestFile(bin + QStringLiteral("/zz/inside.txt")), QByteArray("blocked"));
    QVERIFY(QFileInfo(bin + QStringLiteral("/vantro")).isExecutable());
}

// Old files moved aside by an install that kept no journal are the only copy
// there is: recovery keeps them under another name instead of deleting them.
// A folder no install touched is left exactly as it is.
void TestPackageInstaller::recoveryNeverDropsOldFiles()
{
    QTemporaryDir root;
    const QString bin = root.filePath(QStringLiteral("bin"));
    QVERIFY(WriteTestFile(bin + QStringLiteral("/vantro"), "client", true));
    QVERIFY(PackageInstaller::RecoverInterrupted(bin));
    QCOMPARE(QDir(bin).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("vantro")});

    QVERIFY(WriteTestFile(bin + QStringLiteral("/.update-old/libupkeeper.so"), "the only old copy"));
    QVERIFY(WriteTestFile(bin + QStringLiteral("/.update-new/libupkeeper.so"), "an unpacked copy"));
    QVERIFY(PackageInstaller::RecoverInterrupted(bin));
    QVERIFY(!QFile::exists(bin + QStringLiteral("/.update-new")));
    QVERIFY(!QFile::exists(bin + QStringLiteral("/.update-old")));
    const QStringList kept = QDir(bin).entryList({QStringLiteral(".update-old-*")}, QDir::Dirs | QDir::Hidden);
    QCOMPARE(kept.size(), 1);
    QCOMPARE(ReadTestFile(bin + QLatin1Char('/') + kept.first() + QStringLiteral("/libupkeeper.so")),
             QByteArray("the only old copy"));
}

void TestPackageInstaller::seesTheRunningClient()
{
    QTemporaryDir root;
    const QString client = root.filePath(QStringLiteral("vantro"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), client));
    QVERIFY(!ClientProcessWatch::IsRunning(client));
    QProcess running;
    running.start(client, {QStringLiteral("30")});
    QVERIFY(running.waitForStarted());
    QTRY_VERIFY(ClientProcessWatch::IsRunning(client));
    QVERIFY(!ClientProcessWatch::IsRunning(root.filePath(QStringLiteral("other"))));
    running.kill();
    QVERIFY(running.waitForFinished());
    QVERIFY(!ClientProcessWatch::IsRunning(client));
}

QTEST_GUILESS_MAIN(TestPackageInstaller)
#include "tst_packageinstaller.moc"
