/*
 * Tests the settings layer. InitDefaultSettings fills the in-memory app values with defaults and
 * SetAppValue changes them. SaveSettings writes them to the user store and applies their effects:
 * it creates the video folder, falls back when that fails, and hands speed limits to a sink.
 * LoadSettings reads the store back over the app values. init gives every slot a new environment
 * and the user settingsUser, and clears the speed-limit sink so that no callback set by an earlier
 * slot runs.
 */
#include "core/AppPaths.h"
#include "core/AppValues.h"
#include "store/Settings.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QPoint>
#include <QtTest>

class TestSettings : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env.reset(new TestEnvironment);
        TestEnvironment::UseUser(QStringLiteral("settingsUser"));
        // The sink must be cleared because the lambda in speedLimitsHandedOverOnlyWhenOn captures
        // a list local to that slot by reference.
        SetSpeedLimitSink(nullptr);
    }

    void defaults_data()
    {
        // Each row pairs a stored setting name with its default value; defaults() also pins the
        // total number of SettingNames at 14.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("stayontop") << "settings_stayontop" << QVariant(true);
        QTest::newRow("notifyme") << "settings_notifyme" << QVariant(true);
        QTest::newRow("minonclose") << "settings_minonclose" << QVariant(true);
        QTest::newRow("remenberprogress") << "settings_remenberprogress" << QVariant(true);
        QTest::newRow("speedlimit") << "settings_speedlimit" << QVariant(false);
        QTest::newRow("downloadspeed") << "settings_downloadspeed" << QVariant(1024);
        QTest::newRow("uploadspeed") << "settings_uploadspeed" << QVariant(1024);
        QTest::newRow("playpause") << "settings_playpause" << QVariant(QPoint(0, 0x20));
        QTest::newRow("stop") << "settings_stop" << QVariant(QPoint(0x04000000, 0x53));
        QTest::newRow("ff") << "settings_ff" << QVariant(QPoint(0, 0x01000014));
        QTest::newRow("fb") << "settings_fb" << QVariant(QPoint(0, 0x01000012));
        QTest::newRow("ff30") << "settings_ff30" << QVariant(QPoint(0x04000000, 0x01000014));
        QTest::newRow("fb30") << "settings_fb30" << QVariant(QPoint(0x04000000, 0x01000012));
    }

    void defaults()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, expected);
        InitDefaultSettings();
        QCOMPARE(AppValue(name), expected);
        QCOMPARE(SettingNames().size(), 14);
    }

    void defaultVideoFolderIsAbsolute()
    {
        InitDefaultSettings();
        // The default video folder must be an absolute path ending in its fixed folder name.
        const QString folder = AppValue(ValueNames::kCachePath).toString();
        QVERIFY2(QDir::isAbsolutePath(folder), qPrintable(folder));
        QVERIFY(folder.endsWith(QLatin1String("/vantrovideo")));
    }

    void saveThenLoadRoundTrip()
    {
        InitDefaultSettings();
        // Saving must create the chosen folder even several levels deep. A later
        // InitDefaultSettings followed by LoadSettings must then bring back every saved value, the
        // QPoint hot key included.
        SetAppValue(ValueNames::kCachePath, m_env->path(QStringLiteral("videos/deep")));
        SetAppValue(ValueNames::kStayOnTop, false);
        SetAppValue(ValueNames::kUploadSpeed, 77);
        SetAppValue(ValueNames::kHotKeyForward, QPoint(0x02000000, 0x46));
        SaveSettings();
        QVERIFY(QFileInfo(m_env->path(QStringLiteral("videos/deep"))).isDir());

        InitDefaultSettings();
        LoadSettings();
        QCOMPARE(AppValue(ValueNames::kStayOnTop).toBool(), false);
        QCOMPARE(AppValue(ValueNames::kUploadSpeed).toInt(), 77);
        QCOMPARE(AppValue(ValueNames::kHotKeyForward).toPoint(), QPoint(0x02000000, 0x46));
        QCOMPARE(AppValue(ValueNames::kCachePath).toString(), m_env->path(QStringLiteral("videos/deep")));
    }

    void loadKeepsNamesMissingFromStore()
    {
        InitDefaultSettings();
        // SetUserValue writes the store directly, while SetAppValue changes only the in-memory
        // value. After LoadSettings the stored notify-me value wins, and min-on-close, which was
        // never saved, keeps its in-memory false instead of going back to its default.
        SetUserValue(ValueNames::kNotifyMe, false);
        SetAppValue(ValueNames::kMinOnClose, false);
        LoadSettings();
        QCOMPARE(AppValue(ValueNames::kNotifyMe).toBool(), false);
        QCOMPARE(AppValue(ValueNames::kMinOnClose).toBool(), false);
    }

    void uncreatableFolderFallsBackToCache()
    {
        InitDefaultSettings();
        // A file stands where a parent folder would have to be.
        QFile blocker(m_env->path(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The folder cannot be created because a file sits where its parent must be. SaveSettings
        // then switches to the cache folder next to the data folder, records it in both the app
        // value and the store, and creates it.
        SetAppValue(ValueNames::kCachePath, m_env->path(QStringLiteral("blocker/videos")));
        SaveSettings();
        const QString expected = DataFilePath(QStringLiteral("../cache"));
        QCOMPARE(AppValue(ValueNames::kCachePath).toString(), expected);
        QCOMPARE(UserValue(ValueNames::kCachePath).toString(), expected);
        QVERIFY(QFileInfo(expected).isDir());
    }

    void speedLimitsHandedOverOnlyWhenOn()
    {
        QList<QPair<int, int>> calls;
        // Calls are collected in a local list; the cache path points at a folder that can be
        // created so that the save runs through.
        SetSpeedLimitSink([&calls](int up, int down) { calls.append({up, down}); });
        InitDefaultSettings();
        SetAppValue(ValueNames::kCachePath, m_env->path(QStringLiteral("v")));
        SaveSettings();
        QVERIFY(calls.isEmpty());
        SetAppValue(ValueNames::kSpeedLimit, true);
        SetAppValue(ValueNames::kUploadSpeed, 10);
        SetAppValue(ValueNames::kDownloadSpeed, 300);
        // The sink is called only once the limit is on, with both values multiplied by 1024: 10
        // and 300 become 10240 and 307200.
        SaveSettings();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls.first(), qMakePair(10 * 1024, 300 * 1024));
    }

private:
    QScopedPointer<TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
