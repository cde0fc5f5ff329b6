/*
 * Checks that when no update library sits beside the program, every load attempt fails, nothing
 * counts as loaded, starting the watcher has no effect and an update request answers -1.
 */
#include "app/UpdaterLibrary.h"

#include <QtTest>

// No libupkeeper.so beside this test: every call stays silent.
class TestUpdaterLibraryMissing : public QObject
{
    Q_OBJECT

private slots:
    void missingLibraryIsSilent()
    {
        QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + QStringLiteral("/libupkeeper.so")));
        QVERIFY(!UpdaterLibrary::Load());
        // A second Load after a failure must fail again, not report a remembered success.
        QVERIFY(!UpdaterLibrary::Load());
        QVERIFY(!UpdaterLibrary::IsLoaded());
        UpdaterLibrary::StartWatcher();
        QCOMPARE(UpdaterLibrary::UpdateNow(), -1);
    }
};

QTEST_MAIN(TestUpdaterLibraryMissing)
#include "tst_updaterlibrarymissing.moc"
