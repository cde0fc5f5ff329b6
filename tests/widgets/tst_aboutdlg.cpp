/*
 * Checks the about dialog's form, that its OK button accepts it and that dragging its header moves
 * it, then tests FramelessDialogDrag on a plain dialog. A hand-written main runs both test classes
 * in turn under one QApplication. Drags go through SendMouse and DragBy, which send events via the
 * application, so a header label that ignores them passes them on to its dialog.
 */
#include "shell/AboutDlg.h"
#include "shell/FramelessDialogDrag.h"
#include "tests/support/TestWidgets.h"

#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

class TestAboutDlg : public QObject
{
    Q_OBJECT

private slots:
    void form()
    {
        AboutDlg dialog;
        QCOMPARE(dialog.windowTitle(), QString("关于Vantro"));
        QCOMPARE(dialog.size(), QSize(385, 314));
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.testAttribute(Qt::WA_TranslucentBackground));
        auto *ok = dialog.findChild<QPushButton *>("buttonOk");
        QVERIFY(ok);
        QCOMPARE(ok->text(), QString("确定"));
        QCOMPARE(ok->minimumSize(), QSize(73, 30));
        QCOMPARE(ok->maximumSize(), QSize(73, 30));
        auto *text = dialog.findChild<QTextEdit *>();
        QVERIFY(text && text->isReadOnly());
        QVERIFY(text->toPlainText().contains("Vantro网校"));
        QCOMPARE(dialog.findChild<QWidget *>("widgetBottom")->maximumHeight(), 40);
        QVERIFY(!dialog.findChild<QLabel *>("labelHeader")->pixmap()->isNull());
    }

    void okAccepts()
    {
        AboutDlg dialog;
        // The zero-delay timer fires only once exec has started its modal loop, so the click lands
        // while the dialog is waiting for an answer.
        QTimer::singleShot(0, &dialog, [&] {
            QTest::mouseClick(dialog.findChild<QPushButton *>("buttonOk"), Qt::LeftButton);
        });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    void draggedByItsHeader()
    {
        AboutDlg dialog;
        dialog.move(100, 100);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *header = dialog.findChild<QLabel *>("labelHeader");
        // From (100, 100), a drag by (35, -20) leaves the dialog at (135, 80). After the release
        // the drag's offset is back at (-1, -1), the value these tests expect when no drag is in
        // progress.
        DragBy(header, QPoint(50, 20), QPoint(35, -20));
        QCOMPARE(dialog.pos(), QPoint(135, 80));
        QCOMPARE(dialog.drag()->offset(), QPoint(-1, -1));
    }
};

// The drag itself, on a dialog of its own.
class TestFramelessDialogDrag : public QObject
{
    Q_OBJECT

private slots:
    void setupWindow_data()
    {
        QTest::addColumn<bool>("translucent");
        QTest::newRow("translucent") << true;
        QTest::newRow("opaque") << false;
    }

    void setupWindow()
    {
        QFETCH(bool, translucent);
        QDialog dialog;
        // Both rows expect a frameless dialog with a native window; only the translucent
        // background follows the argument.
        FramelessDialogDrag::SetupWindow(&dialog, translucent);
        QCOMPARE(dialog.windowType(), Qt::Dialog);
        QVERIFY(dialog.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(dialog.testAttribute(Qt::WA_NativeWindow));
        QCOMPARE(dialog.testAttribute(Qt::WA_TranslucentBackground), translucent);
    }

    void dragSteps()
    {
        QDialog dialog;
        FramelessDialogDrag::SetupWindow(&dialog, false);
        auto *drag = new FramelessDialogDrag(&dialog);
        dialog.setGeometry(200, 150, 300, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(drag->offset(), QPoint(-1, -1));

        // A move without a press does nothing.
        SendMouse(&dialog, QEvent::MouseMove, QPoint(40, 40), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dialog.pos(), QPoint(200, 150));

        // A right-button press is no drag.
        SendMouse(&dialog, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
        QCOMPARE(drag->offset(), QPoint(-1, -1));
        SendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton, Qt::NoButton);

        SendMouse(&dialog, QEvent::MouseButtonPress, QPoint(10, 12), Qt::LeftButton, Qt::LeftButton);
        // The offset is the press point in dialog coordinates.
        QCOMPARE(drag->offset(), QPoint(10, 12));
        SendMouse(&dialog, QEvent::MouseMove, QPoint(60, 2), Qt::NoButton, Qt::LeftButton);
        // The move to (60, 2) is global (260, 152); minus the offset (10, 12), the dialog's
        // top-left becomes (250, 140).
        QCOMPARE(dialog.pos(), QPoint(250, 140));
        // Moving without the button held does not drag.
        SendMouse(&dialog, QEvent::MouseMove, QPoint(90, 90), Qt::NoButton, Qt::NoButton);
        QCOMPARE(dialog.pos(), QPoint(250, 140));
        SendMouse(&dialog, QEvent::MouseButtonRelease, QPoint(10, 12), Qt::LeftButton, Qt::NoButton);
        // The release resets the offset, so the next move no longer shifts the dialog, even though
        // it reports the button as held.
        QCOMPARE(drag->offset(), QPoint(-1, -1));
        SendMouse(&dialog, QEvent::MouseMove, QPoint(70, 70), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(dialog.pos(), QPoint(250, 140));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Each class lives in its own scope, so it is destroyed before the next one runs. OR-ing the
    // results makes the exit status nonzero if either run failed.
    int status = 0;
    {
        TestAboutDlg about;
        status |= QTest::qExec(&about, argc, argv);
    }
    {
        TestFramelessDialogDrag drag;
        status |= QTest::qExec(&drag, argc, argv);
    }
    return status;
}
#include "tst_aboutdlg.moc"
