/*
 * Tests MenuButton, a fixed-height row made of an inner widget holding a title label and a
 * red-point label. Selecting the button swaps the inner widget's background style sheet. The cases
 * cover the defaults, title, selection, where the red point sits, and when clicked fires. Mouse
 * events go through SendMouse, so a press on the title label reaches the button as a real click
 * would.
 */
#include "shell/MenuButton.h"
#include "tests/support/TestWidgets.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

class TestMenuButton : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        MenuButton button;
        // The minimum and maximum heights are both 35, which fixes the height while the width can
        // still change.
        QCOMPARE(button.size(), QSize(400, 35));
        QCOMPARE(button.minimumHeight(), 35);
        QCOMPARE(button.maximumHeight(), 35);
        QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!button.IsSelected());
        QVERIFY(!button.IsRedPointShown());
        QCOMPARE(button.findChild<QWidget *>("widget")->styleSheet(), QString("background-color:transparent;"));
        QVERIFY(button.findChild<QLabel *>("labelTitle"));
        // The red-point pixmap is already loaded on a new button, before the red point is first
        // shown.
        QVERIFY(!button.findChild<QLabel *>("labelRedPoint")->pixmap()->isNull());
    }

    void titleSelectionAndRedPoint()
    {
        MenuButton button;
        button.resize(300, 35);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));

        button.SetTitle("内科学");
        QCOMPARE(button.findChild<QLabel *>("labelTitle")->text(), QString("内科学"));
        QCOMPARE(button.Title(), QString("内科学"));

        auto *inner = button.findChild<QWidget *>("widget");
        button.SetSelected(true);
        QVERIFY(button.IsSelected());
        QCOMPARE(inner->styleSheet(), QString("background-color:#9dca8e;"));
        button.SetSelected(false);
        QVERIFY(!button.IsSelected());
        QCOMPARE(inner->styleSheet(), QString("background-color:transparent;"));

        auto *point = button.findChild<QLabel *>("labelRedPoint");
        button.ShowRedPoint(true);
        QVERIFY(point->isVisible());
        QCOMPARE(point->y(), 8);
        // Together with the y check, this places the red point 8 pixels from the top, in the right
        // half of the inner widget and wholly inside it.
        QVERIFY(point->geometry().right() < inner->width());
        QVERIFY(point->x() > inner->width() / 2); // at the right
        button.ShowRedPoint(false);
        QVERIFY(!point->isVisible());
    }

    void clicks_data()
    {
        QTest::addColumn<bool>("press");
        QTest::addColumn<QPoint>("releaseAt");
        QTest::addColumn<bool>("onTitle");
        QTest::addColumn<int>("clicks");
        QTest::newRow("inside") << true << QPoint(20, 10) << false << 1;
        // A click needs a press before the release, but the release need not be inside the button:
        // releasing at (900, 300) still counts once.
        QTest::newRow("release outside") << true << QPoint(900, 300) << false << 1;
        QTest::newRow("on the title label") << true << QPoint(5, 5) << true << 1;
        QTest::newRow("release without press") << false << QPoint(20, 10) << false << 0;
    }

    void clicks()
    {
        QFETCH(bool, press);
        QFETCH(QPoint, releaseAt);
        QFETCH(bool, onTitle);
        QFETCH(int, clicks);

        MenuButton button;
        button.SetTitle("外科学");
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QSignalSpy clicked(&button, &MenuButton::clicked);
        // In one row the title label takes the events. The label ignores them, so they travel to
        // the button, which must still count the click.
        QWidget *target = onTitle ? button.findChild<QWidget *>("labelTitle") : &button;
        if (press)
            SendMouse(target, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        SendMouse(target, QEvent::MouseButtonRelease, releaseAt, Qt::LeftButton, Qt::NoButton);
        // Each row expects exactly the count from its table: one when a press came first, none
        // otherwise.
        QCOMPARE(clicked.count(), clicks);
        // A second release belongs to no press.
        SendMouse(target, QEvent::MouseButtonRelease, releaseAt, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(clicked.count(), clicks);
    }
};

QTEST_MAIN(TestMenuButton)
#include "tst_menubutton.moc"
