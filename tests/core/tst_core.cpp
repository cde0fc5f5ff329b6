/*
 * Checks the core helpers one at a time: app values, the page registry, MD5 text, path joining,
 * data and cache folders, drive choice, server addresses and the optional debug log. Several of
 * them read process-wide state (environment variables, the current directory, folders set up by
 * TestEnvironment), so the tests that change that state put it back before they return.
 * Data-driven cases pair a `_data` slot, which builds the rows, with a slot of the same name that
 * fetches each row and compares.
 */
#include "core/AppLog.h"
#include "core/AppPaths.h"
#include "core/AppValues.h"
#include "core/Md5Hex.h"
#include "core/PageRegistry.h"
#include "core/ServerAddress.h"
#include "platform/Drives.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QtTest>

// Lets DriveCandidate, and so QList<DriveCandidate>, serve as a QTest data column.
Q_DECLARE_METATYPE(DriveCandidate)

class TestCore : public QObject
{
    Q_OBJECT

private slots:
    // A key that was never set reads as an invalid QVariant, and a second set replaces the first,
    // so `false` is read back after `true`.
    void appValues()
    {
        QVERIFY(!AppValue(QStringLiteral("neverSet")).isValid());
        SetAppValue(QStringLiteral("onlineMode"), true);
        SetAppValue(QStringLiteral("onlineMode"), false);
        QCOMPARE(AppValue(QStringLiteral("onlineMode")), QVariant(false));
    }

    // After the registered object is deleted, lookup must give null rather than a dangling
    // pointer.
    void pageRegistryForgetsDestroyedPages()
    {
        QVERIFY(!FindPage(QStringLiteral("player")));
        auto *page = new QObject;
        RegisterPage(QStringLiteral("player"), page);
        QCOMPARE(FindPage(QStringLiteral("player")), page);
        delete page;
        QVERIFY(!FindPage(QStringLiteral("player")));
    }

    void md5Hex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // A null QString must hash as zero bytes.
        QTest::newRow("empty") << QString() << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("ascii") << "abc" << "900150983cd24fb0d6963f7d28e17f72";
        // UTF-8 bytes of the Chinese text, not UTF-16 or a local code page.
        QTest::newRow("chinese") << QStringLiteral("网校") << QString::fromLatin1(
            QCryptographicHash::hash(QStringLiteral("网校").toUtf8(), QCryptographicHash::Md5).toHex());
    }

    void md5Hex()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(Md5Hex(text), expected);
    }

    void joinPath_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/opt/vantro/bin" << "vantro" << "/opt/vantro/bin/vantro";
        // The joined path is cleaned: /opt/vantro/bin plus ../data resolves to /opt/vantro/data.
        QTest::newRow("parent folder") << "/opt/vantro/bin" << "../data" << "/opt/vantro/data";
        QTest::newRow("trailing slash") << "/opt/vantro/data/" << "x.db" << "/opt/vantro/data/x.db";
        // An empty name gives the directory itself, with no trailing slash.
        QTest::newRow("empty name") << "/opt/vantro" << "" << "/opt/vantro";
    }

    void joinPath()
    {
        QFETCH(QString, directory);
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(JoinPath(directory, name), expected);
    }

    void dataAndCacheFolders()
    {
        // TestEnvironment points the data and cache roots at its own folders while it lives.
        // CacheFilePath also creates the cache folder. AppFilePath ignores it and stays beside the
        // executable.
        TestEnvironment env;
        QCOMPARE(DataFilePath(QStringLiteral("a.db")), env.dataDir() + QStringLiteral("/a.db"));
        const QString cached = CacheFilePath(QStringLiteral("pic.jpg"));
        QCOMPARE(cached, env.root() + QStringLiteral("/cache/pic.jpg"));
        QVERIFY(QFileInfo(env.root() + QStringLiteral("/cache")).isDir());
        QCOMPARE(AppFilePath(QStringLiteral("x")), QCoreApplication::applicationDirPath() + QStringLiteral("/x"));
    }

    void dataFolderBesideProgramByDefault()
    {
        // The variable is saved and removed so the default applies; the default is the cleaned
        // applicationDirPath/../data, and the folder gets created.
        const QByteArray saved = qgetenv("VANTRO_DATA_DIR");
        qunsetenv("VANTRO_DATA_DIR");
        const QString expected = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../data/f"));
        QCOMPARE(DataFilePath(QStringLiteral("f")), expected);
        QVERIFY(QFileInfo(QFileInfo(expected).path()).isDir());
        qputenv("VANTRO_DATA_DIR", saved);
    }

    void largestDrive_data()
    {
        QTest::addColumn<QList<DriveCandidate>>("drives");
        QTest::addColumn<QString>("expected");
        // By default a candidate is a writable local block device, so each row names only what
        // differs.
        auto drive = [](const QString &root, qint64 bytes, bool block = true, bool writable = true) {
            DriveCandidate candidate;
            candidate.root = root;
            candidate.totalBytes = bytes;
            candidate.localBlockDevice = block;
            candidate.writable = writable;
            return candidate;
        };
        // With no candidates the result is an empty string.
        QTest::newRow("none") << QList<DriveCandidate>() << QString();
        QTest::newRow("largest total wins") << QList<DriveCandidate>{drive("/a", 100), drive("/b", 300), drive("/c", 200)}
                                            << "/b/";
        // Equal totals go to the later entry in list order.
        QTest::newRow("tie goes to the later") << QList<DriveCandidate>{drive("/a", 300), drive("/b", 300)} << "/b/";
        // A larger drive is still passed over when it is not a block device, is read-only, or has
        // a negative total.
        QTest::newRow("not a block device") << QList<DriveCandidate>{drive("/a", 10), drive("/tmp", 900, false)} << "/a/";
        QTest::newRow("read only") << QList<DriveCandidate>{drive("/a", 10), drive("/cdrom", 900, true, false)} << "/a/";
        QTest::newRow("unreadable capacity") << QList<DriveCandidate>{drive("/a", 10), drive("/b", -1)} << "/a/";
        // A root that already ends in a slash gets no second one, while /b becomes /b/.
        QTest::newRow("home keeps its slash") << QList<DriveCandidate>{drive("/home/student/", 10)} << "/home/student/";
    }

    void largestDrive()
    {
        QFETCH(QList<DriveCandidate>, drives);
        QFETCH(QString, expected);
        QCOMPARE(ChooseLargestDrive(drives), expected);
    }

    void largestFixedDriveIsNeverRelative()
    {
        // Runs against the real machine: whatever drives exist, the result must be absolute and
        // end in a slash so that a name can be appended.
        const QString root = LargestFixedDrive();
        QVERIFY2(QDir::isAbsolutePath(root) && root.endsWith(QLatin1Char('/')), qPrintable(root));
    }

    void serverAddressFromEnvironment()
    {
        // VANTRO_SERVER sets both bases, with a slash appended. VANTRO_UPDATE_SERVER then
        // overrides only the update base. With both unset, the default still ends in a slash.
        qputenv("VANTRO_SERVER", "http://127.0.0.1:9999");
        QCOMPARE(SchoolServerBase(), QStringLiteral("http://127.0.0.1:9999/"));
        QCOMPARE(UpdateServerBase(), QStringLiteral("http://127.0.0.1:9999/"));
        qputenv("VANTRO_UPDATE_SERVER", "http://127.0.0.1:7777/");
        QCOMPARE(UpdateServerBase(), QStringLiteral("http://127.0.0.1:7777/"));
        qunsetenv("VANTRO_SERVER");
        qunsetenv("VANTRO_UPDATE_SERVER");
        QVERIFY(SchoolServerBase().endsWith(QLatin1Char('/')));
    }

    void debugLogOnlyWhenPresent()
    {
        // debug.log is looked for in the current directory, so a temporary folder becomes current.
        // The old directory is restored at the end, before the folder is removed.
        QTemporaryDir folder;
        const QString saved = QDir::currentPath();
        QDir::setCurrent(folder.path());
        // With no debug.log present, nothing is installed, qDebug output goes nowhere and no file
        // appears.
        QVERIFY(!InstallDebugLogIfPresent());
        qDebug() << "not written anywhere";
        QVERIFY(!QFile::exists(QStringLiteral("debug.log")));

        // An empty file is enough to switch logging on.
        QFile(QStringLiteral("debug.log")).open(QIODevice::WriteOnly);
        QVERIFY(InstallDebugLogIfPresent());
        WriteLog(QStringLiteral("checkpoint"));
        QFile log(QStringLiteral("debug.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString line = QString::fromUtf8(log.readAll());
        log.close();
        // Each log line is the quoted timestamp (with a trailing space) followed by the quoted
        // message, then a newline.
        QVERIFY2(QRegularExpression(QStringLiteral("^\"\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \" \"checkpoint\"\n$"))
                     .match(line).hasMatch(),
                 qPrintable(line));
        RemoveDebugLog();
        QVERIFY(!QFile::exists(QStringLiteral("debug.log")));
        QDir::setCurrent(saved);
    }
};

// Runs under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestCore)
#include "tst_core.moc"
