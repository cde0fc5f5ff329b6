/*
 * Tests WaitDialog, a frameless, translucent dialog with one centred label. CloseLater sets the
 * text and, after a delay, ends the dialog as accepted; SetText changes only the text. Further
 * cases check that Escape does not close the dialog, and that it centres on a parent but keeps its
 * own position without one.
 */
#include "shell/WaitDialog.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

class TestWaitDialog : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        WaitDialog dialog;
        QCOMPARE(dialog.size(), QSize(277, 60));
        QVERIFY(dialog.findChild<QFrame *>("frame"));
        auto *label = dialog.findChild<QLabel *>("labelInfo");
        QVERIFY(label);
        QCOMPARE(label->text(), QString("正在验证用户信息，请稍后..."));
        QCOMPARE(label->alignment(), Qt::AlignCenter);
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(dialog.windowType(), Qt::Dialog);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
    }

    void closeLaterEndsAccepted_data()
    {
        QTest::addColumn<int>("timeout");
        QTest::newRow("at once") << 1;
        // -1 here selects the CloseLater call with no timeout argument.
        QTest::newRow("default 1000 ms") << -1;
    }

    void closeLaterEndsAccepted()
    {
        QFETCH(int, timeout);
        WaitDialog dialog;
        QElapsedTimer clock;
        clock.start();
        if (timeout < 0)
            dialog.CloseLater("登录成功");
        else
            dialog.CloseLater("离线登录成功", timeout);
        // exec returns only when the timer ends the dialog, and the result must be Accepted.
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.Text(), QString(timeout < 0 ? "登录成功" : "离线登录成功"));
        if (timeout < 0) // never before its time (coarse timers may fire 5 % early)
            QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
    }

    void firstOfTwoTimersEndsItOnce()
    {
        WaitDialog dialog;
        QSignalSpy finished(&dialog, &QDialog::finished);
        dialog.CloseLater("slow", 400);
        // Both timers are pending; the 1 ms one ends exec first, which leaves the text "fast".
        dialog.CloseLater("fast", 1);
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
        QCOMPARE(dialog.Text(), QString("fast"));
        // The spy has counted since before exec, so a second end from the 400 ms timer would show
        // as 2.
        QTest::qWait(600); // past the slower timer: it must not end the dialog again
        QCOMPARE(finished.count(), 1);
    }

    void setTextHasNoTimer()
    {
        WaitDialog dialog;
        dialog.SetText("正在检查版本更新……");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // No timer was started, so the dialog is still up after 100 ms.
        QTest::qWait(100);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.Text(), QString("正在检查版本更新……"));
    }

    void escapeIsSwallowed()
    {
        WaitDialog dialog;
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Escape would normally reject a QDialog; here rejected stays at 0 and the dialog stays
        // visible.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QCOMPARE(rejected.count(), 0);
    }

    void centresOnParent()
    {
        QWidget owner;
        owner.setGeometry(100, 80, 601, 401);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        WaitDialog dialog(&owner);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // (601 - 277) / 2 = 162, (401 - 60) / 2 = 170
        QCOMPARE(dialog.pos(), owner.mapToGlobal(QPoint(162, 170)));
    }

    void withoutParentStaysPut()
    {
        WaitDialog dialog;
        dialog.move(213, 117);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Without a parent, showing the dialog leaves it where it was moved.
        QCOMPARE(dialog.pos(), QPoint(213, 117));
    }
};

QTEST_MAIN(TestWaitDialog)
#include "tst_waitdialog.moc"
