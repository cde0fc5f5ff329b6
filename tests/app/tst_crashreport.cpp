/*
 * Runs crash_helper as a child process once per fatal signal and reads the report it leaves in
 * dmp/crash_helper.dmp beside the test binary. The report must begin with the signal's line and
 * hold an address, a backtrace and the program's name.
 */
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QtTest>

class TestCrashReport : public QObject
{
    Q_OBJECT

private slots:
    void fatalSignalWritesReport_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QByteArray>("signalLine");
        // With no argument the helper reads through a null pointer (signal 11); with "abort" it
        // calls std::abort (signal 6).
        QTest::newRow("segmentation fault") << QString() << QByteArray("signal 11");
        QTest::newRow("abort") << QStringLiteral("abort") << QByteArray("signal 6");
    }

    void fatalSignalWritesReport()
    {
        QFETCH(QString, argument);
        QFETCH(QByteArray, signalLine);
        const QString directory = QCoreApplication::applicationDirPath();
        const QString report = directory + QStringLiteral("/dmp/crash_helper.dmp");
        // Removing the old report first means a pass cannot rest on an earlier run's file.
        QFile::remove(report);
        QProcess helper;
        helper.start(directory + QStringLiteral("/crash_helper"),
                     argument.isEmpty() ? QStringList() : QStringList{argument});
        QVERIFY(helper.waitForFinished(20000));
        // The signal still ends the process: the report does not swallow the crash.
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        QFile file(report);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(report));
        const QByteArray content = file.readAll();
        QVERIFY2(content.startsWith(signalLine), content.constData());
        QVERIFY(content.contains("address 0x"));
        QVERIFY(content.contains("backtrace:"));
        QVERIFY(content.contains("crash_helper"));
    }
};

QTEST_GUILESS_MAIN(TestCrashReport)
#include "tst_crashreport.moc"
