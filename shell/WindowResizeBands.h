#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>

class QMouseEvent;
class QWidget;
class QWindow;

// The resize bands of a frameless top-level window: 3-pixel strips inside its
// edges. It watches the mouse at the level of the window (and of any native
// child window inside it), before the child widgets see it, so the window can
// be resized also where a page covers its edge. A press on a band asks the
// window manager to resize; without one it resizes the window itself.
class WindowResizeBands : public QObject
{
    Q_OBJECT
public:
    explicit WindowResizeBands(QWidget *window);
    ~WindowResizeBands() override;

    // The band under a point given relative to the window's outer frame; none
    // while the window is maximised.
    Qt::Edges EdgesAt(const QPoint &framePos) const;
    // Same, for a point on the screen.
    Qt::Edges EdgesAtGlobal(const QPoint &globalPos) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool belongsToWindow(QWindow *window) const;
    bool mouseEvent(QMouseEvent *event);
    void showCursorFor(Qt::Edges edges);
    void resizeTo(const QPoint &globalPos);

    QWidget *m_window;
    Qt::Edges m_resizing;
    QPoint m_pressGlobal;
    QRect m_pressGeometry;
    bool m_cursorOverridden = false;
};
