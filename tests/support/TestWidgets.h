#pragma once

#include <QEvent>
#include <QKeySequence>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <QtGlobal>

class QWindow;

// Helpers for tests of forms and pages: find a named child, click, drag and
// press keys the way a student does.

// The named child of a form; a test cannot go on without it, so a missing one
// ends the test program with its name.
template<typename T>
T *child(QWidget *parent, const QString &name)
{
    T *found = parent->findChild<T *>(name);
    if (!found)
        qFatal("no child %s", qPrintable(name));
    return found;
}

// Mouse events sent through the application, so that an event a child
// ignores travels on to its parents as it does for a real click. `pos` is in
// the widget; the global position is where the widget is now.
bool SendMouseAtGlobal(QWidget *widget, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                       Qt::MouseButtons buttons);
bool SendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
               Qt::MouseButtons buttons);
void PressMouse(QWidget *widget, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton);
void MoveMouseHeld(QWidget *widget, const QPoint &pos, Qt::MouseButtons held = Qt::LeftButton);
void ReleaseMouse(QWidget *widget, const QPoint &pos, Qt::MouseButton button = Qt::LeftButton);

// Press at `from` (in the widget), move the cursor by `delta` with the
// button held, release there. The cursor's screen position does not follow
// the window, so it is fixed before the window starts moving.
void DragBy(QWidget *widget, const QPoint &from, const QPoint &delta);

// The same drag as the window system delivers it to a top-level window
// (frame bands, resizing): press, move and release on the window itself.
void DragWindowBy(QWindow *window, const QPoint &from, const QPoint &delta);

// A left click on the named child (at `pos`, or its centre), which must exist.
QWidget *ClickChild(QWidget *parent, const QString &name, const QPoint &pos = QPoint());

// Key presses and releases on the widget, e.g. QKeySequence("Ctrl+S") or a
// single key with modifiers.
void PressKeys(QWidget *widget, const QKeySequence &keys);
void PressKey(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
