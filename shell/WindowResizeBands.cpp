/*
 * Turns thin strips just inside a frameless window's edges into resize handles by filtering
 * application events at the native-window level. Mouse events for the window, or for a native
 * window nested in it, are mapped to edges through EdgesAtGlobal. Hovering sets the application's
 * override cursor, and a left press first asks the platform for a system resize. Failing that, the
 * press point and geometry are recorded, and later moves resize the window by hand until the left
 * button is released. m_resizing holds that manual-drag state between mouseEvent and resizeTo.
 */
#include "shell/WindowResizeBands.h"

#include <QApplication>
#include <QDebug>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace {
constexpr int kBand = 4; // a band is the pixels 1..3 inside an edge
}

WindowResizeBands::WindowResizeBands(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    // The filter is application-wide, so window-level events reach it before any widget of the
    // window sees them; the object is parented to the window it serves.
    qApp->installEventFilter(this);
}

WindowResizeBands::~WindowResizeBands()
{
    if (m_cursorOverridden)
        QApplication::restoreOverrideCursor();
}

Qt::Edges WindowResizeBands::EdgesAt(const QPoint &framePos) const
{
    if (m_window->isMaximized() || m_window->isFullScreen())
        return {};
    const int x = framePos.x();
    const int y = framePos.y();
    const QSize size = m_window->frameGeometry().size();
    const int w = size.width();
    const int h = size.height();
    // With the strict comparisons, an 800-wide frame gives left for x 1..3 and right for x
    // 797..799.
    const bool left = 0 < x && x < kBand;
    const bool right = w - kBand < x && x < w;
    const bool top = 0 < y && y < kBand;
    const bool bottom = h - kBand < y && y < h;
    // Corners first, then edges, so a corner pixel resizes both ways.
    if (left && top)
        return Qt::LeftEdge | Qt::TopEdge;
    if (right && top)
        return Qt::RightEdge | Qt::TopEdge;
    if (left && bottom)
        return Qt::LeftEdge | Qt::BottomEdge;
    if (right && bottom)
        return Qt::RightEdge | Qt::BottomEdge;
    if (left)
        return Qt::LeftEdge;
    if (right)
        return Qt::RightEdge;
    if (top)
        return Qt::TopEdge;
    if (bottom)
        return Qt::BottomEdge;
    return {};
}

Qt::Edges WindowResizeBands::EdgesAtGlobal(const QPoint &globalPos) const
{
    return EdgesAt(globalPos - m_window->frameGeometry().topLeft());
}

bool WindowResizeBands::belongsToWindow(QWindow *window) const
{
    const QWindow *top = m_window->windowHandle();
    // Walking up the parent chain lets events of a native child window inside the frame count too;
    // a widget without a window handle matches nothing.
    for (QWindow *w = window; w && top; w = w->parent()) {
        if (w == top)
            return true;
    }
    return false;
}

bool WindowResizeBands::eventFilter(QObject *watched, QEvent *event)
{
    // Only the window level: child widgets get their events after this.
    if (!watched->isWindowType())
        return false;
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        if (belongsToWindow(static_cast<QWindow *>(watched)))
            return mouseEvent(static_cast<QMouseEvent *>(event));
        return false;
    case QEvent::Leave:
        // During a manual drag the cursor is left alone even if the pointer leaves the window.
        if (!m_resizing && belongsToWindow(static_cast<QWindow *>(watched)))
            showCursorFor({});
        return false;
    default:
        return false;
    }
}

bool WindowResizeBands::mouseEvent(QMouseEvent *event)
{
    const QPoint globalPos = event->globalPos();
    // During a manual drag every mouse event is consumed, so widgets under the pointer see neither
    // the moves nor the release; only a left release ends the drag.
    if (m_resizing) {
        if (event->type() == QEvent::MouseMove)
            resizeTo(globalPos);
        else if (event->type() == QEvent::MouseButtonRelease && event->button() == Qt::LeftButton) {
            m_resizing = {};
            showCursorFor(EdgesAtGlobal(globalPos));
        }
        return true;
    }

    const Qt::Edges edges = EdgesAtGlobal(globalPos);
    switch (event->type()) {
    case QEvent::MouseMove:
        // Only hover updates the cursor; a move with a button held belongs to some widget's own
        // drag.
        if (event->buttons() == Qt::NoButton)
            showCursorFor(edges);
        return false;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!edges || event->button() != Qt::LeftButton)
            return false;
        // A true result means the window manager drives the resize, so nothing is recorded here.
        if (QWindow *window = m_window->windowHandle(); window && window->startSystemResize(edges))
            return true;
        // No window manager that resizes for us (a bare X server): do it here.
        m_resizing = edges;
        m_pressGlobal = globalPos;
        m_pressGeometry = m_window->geometry();
        return true;
    default:
        return false;
    }
}

void WindowResizeBands::resizeTo(const QPoint &globalPos)
{
    // Each edge moves by the total offset since the press, not the last step, and is clamped to
    // minimumSize. Example: press left 100, right 499, minimum width 300, drag the left edge +150:
    // left = min(250, 200) = 200, giving width 300.
    const QPoint delta = globalPos - m_pressGlobal;
    const QSize minimum = m_window->minimumSize();
    QRect rect = m_pressGeometry;
    if (m_resizing & Qt::LeftEdge)
        rect.setLeft(qMin(rect.left() + delta.x(), rect.right() + 1 - minimum.width()));
    if (m_resizing & Qt::RightEdge)
        rect.setRight(qMax(rect.right() + delta.x(), rect.left() - 1 + minimum.width()));
    if (m_resizing & Qt::TopEdge)
        rect.setTop(qMin(rect.top() + delta.y(), rect.bottom() + 1 - minimum.height()));
    if (m_resizing & Qt::BottomEdge)
        rect.setBottom(qMax(rect.bottom() + delta.y(), rect.top() - 1 + minimum.height()));
    m_window->setGeometry(rect);
}

void WindowResizeBands::showCursorFor(Qt::Edges edges)
{
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
        shape = Qt::SizeFDiagCursor;
    else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
        shape = Qt::SizeBDiagCursor;
    else if (edges & (Qt::LeftEdge | Qt::RightEdge))
        shape = Qt::SizeHorCursor;
    else if (edges & (Qt::TopEdge | Qt::BottomEdge))
        shape = Qt::SizeVerCursor;

    // At most one override cursor is pushed by this object; m_cursorOverridden tracks it, so
    // changeOverrideCursor replaces it and restoreOverrideCursor pops exactly that one.
    if (!edges) {
        if (m_cursorOverridden) {
            QApplication::restoreOverrideCursor();
            m_cursorOverridden = false;
        }
        return;
    }
    if (m_cursorOverridden)
        QApplication::changeOverrideCursor(QCursor(shape));
    else
        QApplication::setOverrideCursor(QCursor(shape));
    m_cursorOverridden = true;
}
