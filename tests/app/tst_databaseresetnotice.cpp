/*
 * Checks DatabaseResetNotice: a damaged shared database, a damaged student database or both are
 * announced in a single modal box named databaseResetNotice, which names the kept damaged copies.
 * init gives each test a fresh environment, stores a last login user and a user value, then closes
 * the default connection and calls ForgetCheckedDatabases before the test damages a file.
 * noticeBoxes finds the boxes among the visible top-level widgets, and cleanup closes them so none
 * is still open in the next test.
 */
#include "core/AppPaths.h"
#include "app/DatabaseResetNotice.h"
#include "shell/LoginDialog.h"
#include "store/Database.h"
#include "store/SharedStore.h"
#include "store/UserStore.h"
#include "store/ValueNames.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TestFiles.h"

#include <QApplication>
#include <QMessageBox>
#include <QtTest>

namespace {
const QString kStudent = QStringLiteral("student01");

QList<QMessageBox *> noticeBoxes()
{
    QList<QMessageBox *> boxes;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        // Only visible boxes count, so a box that was closed drops out of the list.
        if (widget->objectName() == QLatin1String("databaseResetNotice") && widget->isVisible())
            boxes << qobject_cast<QMessageBox *>(widget);
    }
    return boxes;
}

void closeNoticeBoxes()
{
    for (QMessageBox *box : noticeBoxes())
        box->close();
    QTRY_VERIFY(noticeBoxes().isEmpty());
}
} // namespace

// The student learns once, over the login dialog, that a damaged database was
// replaced, and where the damaged file was kept.
class TestDatabaseResetNotice : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env.reset(new TestEnvironment);
        TestEnvironment::UseUser(kStudent);
        SetSharedValue(ValueNames::kLastLoginUser, kStudent);
        SetUserValue(ValueNames::kNotifyMe, false);
        DefaultConnection().close();
        ForgetCheckedDatabases();
    }

    void cleanup() { closeNoticeBoxes(); }

    void damagedSharedFileIsToldOverTheLoginDialog()
    {
        const QByteArray userBefore = ReadTestFile(DataFilePath(UserDatabaseName(kStudent) + QStringLiteral(".db")));
        QVERIFY(WriteTestFile(SharedDatabasePath(), QByteArray(4096, 'x')));
        DatabaseResetNotice notice;
        LoginDialog dialog;
        dialog.show();
        QTRY_COMPARE(noticeBoxes().size(), 1);
        QMessageBox *box = noticeBoxes().first();
        QCOMPARE(box->windowTitle(), DatabaseResetNotice::Caption());
        QVERIFY(box->isModal());
        QVERIFY2(box->text().contains(QStringLiteral("登录信息")), qPrintable(box->text()));
        // Where the damaged file was kept, so that nothing is lost without a trace.
        const QString keptAs = box->text().section(QLatin1Char('\n'), -1).section(QStringLiteral("："), 1);
        // The kept copy must lie inside the environment's data folder and still hold the 4096
        // bytes that were written.
        QVERIFY2(keptAs.startsWith(m_env->dataDir() + QStringLiteral("/")), qPrintable(box->text()));
        QCOMPARE(ReadTestFile(keptAs), QByteArray(4096, 'x'));
        // The dialog goes on with the fresh file: nothing remembered, no second notice.
        QVERIFY(dialog.isVisible());
        // Writing to the fresh shared file works, and the last login user stored in init is gone,
        // so the damaged file was replaced and not read.
        SetSharedValue(ValueNames::kAutoLogin, false);
        QVERIFY(!SharedValue(ValueNames::kLastLoginUser).isValid());
        // The pause gives a second notice time to appear; the count must stay at one.
        QTest::qWait(200);
        QCOMPARE(noticeBoxes().size(), 1);
        DefaultConnection().close();
        // Resetting the shared file must leave the student's own database byte for byte as it was.
        QCOMPARE(ReadTestFile(DataFilePath(UserDatabaseName(kStudent) + QStringLiteral(".db"))), userBefore);
    }

    void bothDamagedAreToldInOneBox()
    {
        // An empty shared file and 9000 bytes of 0x01 in the student's file both count as damaged.
        QVERIFY(WriteTestFile(SharedDatabasePath(), QByteArray()));
        QVERIFY(WriteTestFile(DataFilePath(UserDatabaseName(kStudent) + QStringLiteral(".db")), QByteArray(9000, '\1')));
        DatabaseResetNotice notice;
        // Both values set in init are already gone right after the notice is constructed, before
        // its box is shown.
        QVERIFY(!HasSharedValue(ValueNames::kLastLoginUser));
        QVERIFY(!HasUserValue(ValueNames::kNotifyMe));
        QTRY_COMPARE(noticeBoxes().size(), 1);
        const QString text = noticeBoxes().first()->text();
        QVERIFY2(text.contains(QStringLiteral("登录信息")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("“%1”").arg(kStudent)), qPrintable(text));
        // Each kept copy's path holds "-damaged-", so two occurrences mean both files were named
        // in the one box.
        QCOMPARE(text.count(QStringLiteral("-damaged-")), 2);
    }

private:
    QScopedPointer<TestEnvironment> m_env;
};

QTEST_MAIN(TestDatabaseResetNotice)
#include "tst_databaseresetnotice.moc"
