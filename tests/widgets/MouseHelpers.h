#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

// Mouse events sent through the application, so that an event a child
// ignores travels on to its parents as it does for a real click.
inline bool SendMouseAtGlobal(QWidget *widget, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                              Qt::MouseButtons buttons)
{
    QMouseEvent event(type, widget->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    return QApplication::sendEvent(widget, &event);
}

inline bool SendMouse(QWidget *widget, QEvent::Type type, const QPoint &pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    return SendMouseAtGlobal(widget, type, widget->mapToGlobal(pos), button, buttons);
}

// Press at `from` (in the widget), move the cursor by `delta` with the
// button held, release there. The cursor's screen position does not follow
// the window, so it is fixed before the window starts moving.
inline void DragBy(QWidget *widget, const QPoint &from, const QPoint &delta)
{
    const QPoint start = widget->mapToGlobal(from);
    SendMouseAtGlobal(widget, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    SendMouseAtGlobal(widget, QEvent::MouseMove, start + delta / 2, Qt::NoButton, Qt::LeftButton);
    SendMouseAtGlobal(widget, QEvent::MouseMove, start + delta, Qt::NoButton, Qt::LeftButton);
    SendMouseAtGlobal(widget, QEvent::MouseButtonRelease, start + delta, Qt::LeftButton, Qt::NoButton);
}
