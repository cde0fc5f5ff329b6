/*
 * Lays a child widget over a QSlider and paints the watched ranges, note ticks and an A–B loop at
 * the pixels the slider's handle would reach for those seconds. An event filter keeps the strip
 * the size of the slider, and the strip lets mouse events through to it. The setters store state
 * and schedule a repaint, and paintEvent draws from that state.
 */
#include "player/movie/MovieStudyStrip.h"

#include <QEvent>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

MovieStudyStrip::MovieStudyStrip(QSlider *slider)
    : QWidget(slider)
    , m_slider(slider)
{
    setObjectName(QStringLiteral("movieStudyStrip"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    // Without this filter the strip would keep its first size when the slider is resized.
    slider->installEventFilter(this);
    setGeometry(slider->rect());
    show();
}

void MovieStudyStrip::SetCoverage(const CoverageRanges &covered)
{
    // Equal coverage skips the repaint; SetMarks and SetLoop repaint on every call.
    if (covered == m_covered)
        return;
    m_covered = covered;
    update();
}

void MovieStudyStrip::SetMarks(const QList<int> &seconds)
{
    m_marks = seconds;
    update();
}

void MovieStudyStrip::SetLoop(int a, int b)
{
    m_loopA = a;
    // Clearing A clears B too, so LoopB never reports an end without a start.
    m_loopB = a >= 0 ? b : -1;
    update();
}

bool MovieStudyStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_slider && event->type() == QEvent::Resize) {
        setGeometry(m_slider->rect());
        raise();
    }
    // The base result is returned, so the slider still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

int MovieStudyStrip::XOf(int second) const
{
    // The handle's centre travels between half a handle from either end.
    QStyleOptionSlider option;
    option.initFrom(m_slider);
    option.orientation = m_slider->orientation();
    option.minimum = m_slider->minimum();
    option.maximum = m_slider->maximum();
    const int handle = m_slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_slider).width();
    // Example: width 200 and handle 20 give span 180, so second 0 maps to x 10 and the maximum
    // maps to x 190. The maximum is floored at 1 and the second is clamped into range.
    const int span = qMax(1, width() - handle);
    return handle / 2
           + QStyle::sliderPositionFromValue(m_slider->minimum(), qMax(1, m_slider->maximum()),
                                             qBound(m_slider->minimum(), second, qMax(1, m_slider->maximum())), span);
}

void MovieStudyStrip::paintEvent(QPaintEvent *)
{
    // With no known length (maximum 0 or less), nothing is drawn.
    if (m_slider->maximum() <= 0)
        return;
    QPainter painter(this);
    const int foot = height() - kStripHeight;
    painter.fillRect(QRect(XOf(0), foot, XOf(m_slider->maximum()) - XOf(0), kStripHeight), QColor(255, 255, 255, 40));
    for (const CoverageRanges::Range &range : m_covered.Ranges()) {
        const int left = XOf(range.first);
        // Each range is at least 1 px wide, so a single-second range still shows.
        painter.fillRect(QRect(left, foot, qMax(1, XOf(range.second) - left), kStripHeight), QColor(0x67, 0xc0, 0x48));
    }
    if (m_loopA >= 0) {
        const QColor loop(255, 200, 40);
        // B is shaded only when it lies after A; otherwise only A's line is drawn.
        if (m_loopB > m_loopA) {
            const int left = XOf(m_loopA);
            QColor shade = loop;
            shade.setAlpha(70);
            painter.fillRect(QRect(left, 0, qMax(2, XOf(m_loopB) - left), foot), shade);
            painter.fillRect(QRect(XOf(m_loopB) - 1, 0, 2, height()), loop);
        }
        painter.fillRect(QRect(XOf(m_loopA) - 1, 0, 2, height()), loop);
    }
    for (int second : m_marks)
        painter.fillRect(QRect(XOf(second) - 1, 0, 3, height() / 2), QColor(80, 170, 255));
}
