/*
 * Drives widgets and windows with synthetic input. The mouse helpers build a QMouseEvent and
 * deliver it with QApplication::sendEvent, turning positions inside the widget into global ones
 * and back. DragWindowBy and the key and click helpers go through QtTest instead.
 */
#include "tests/support/TestWidgets.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWindow>
#include <QtTest>

bool SendMouseAtGlobal(QWidget *widget, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                       Qt::MouseButtons buttons)
{
    // The local position is computed from the global one at send time, so if the widget has moved
    // since, the local point reflects where it is now.
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    return QApplication::sendEvent(widget, &event);
}

bool SendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    return SendMouseAtGlobal(widget, type, widget->mapToGlobal(pos), button, buttons);
}

void PressMouse(QWidget *widget, const QPoint &pos, Qt::MouseButton button)
{
    // On a press, both the button and the held buttons are the pressed button; a release sends
    // NoButton as the held buttons because none is held afterwards.
    SendMouse(widget, QEvent::MouseButtonPress, pos, button, button);
}

void MoveMouseHeld(QWidget *widget, const QPoint &pos, Qt::MouseButtons held)
{
    SendMouse(widget, QEvent::MouseMove, pos, Qt::NoButton, held);
}

void ReleaseMouse(QWidget *widget, const QPoint &pos, Qt::MouseButton button)
{
    SendMouse(widget, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

void DragBy(QWidget *widget, const QPoint &from, const QPoint &delta)
{
    // The start is fixed once; e.g. with `from` (10,10) and `delta` (40,0), the moves go to
    // start+(20,0) and then start+(40,0), and the release happens there.
    const QPoint start = widget->mapToGlobal(from);
    SendMouseAtGlobal(widget, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    SendMouseAtGlobal(widget, QEvent::MouseMove, start + delta / 2, Qt::NoButton, Qt::LeftButton);
    SendMouseAtGlobal(widget, QEvent::MouseMove, start + delta, Qt::NoButton, Qt::LeftButton);
    SendMouseAtGlobal(widget, QEvent::MouseButtonRelease, start + delta, Qt::LeftButton, Qt::NoButton);
}

void DragWindowBy(QWindow *window, const QPoint &from, const QPoint &delta)
{
    // The target is computed in global terms before the press; each later position is mapped back
    // through the window where it is at that moment.
    const QPoint target = window->mapToGlobal(from) + delta;
    QTest::mousePress(window, Qt::LeftButton, {}, from);
    QTest::mouseMove(window, window->mapFromGlobal(target));
    // Processing events lets the window act on the move, possibly repositioning itself, before the
    // release point is mapped.
    QCoreApplication::processEvents();
    QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(target));
}

QWidget *ClickChild(QWidget *parent, const QString &name, const QPoint &pos)
{
    QWidget *target = child<QWidget>(parent, name);
    // A null `pos` means the centre, so a click at exactly (0,0) cannot be asked for.
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, pos.isNull() ? target->rect().center() : pos);
    return target;
}

void PressKeys(QWidget *widget, const QKeySequence &keys)
{
    QTest::keySequence(widget, keys);
}

void PressKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(widget, key, modifiers);
}
