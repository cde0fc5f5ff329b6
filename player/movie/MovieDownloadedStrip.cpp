/*
 * Paints the downloaded parts as thin bars over the line it is created on. The constructor sizes
 * it to that line and filters the line's events, so each Resize refits it. SetParts shows it only
 * while there are parts, and paintEvent maps the fractions to pixels of the current width.
 */
#include "player/movie/MovieDownloadedStrip.h"

#include <QEvent>
#include <QPainter>

namespace {
constexpr int kStripHeight = 3;
const QColor kStripColour(255, 255, 255, 90);
} // namespace

MovieDownloadedStrip::MovieDownloadedStrip(QWidget *line)
    : QWidget(line)
{
    setObjectName(QStringLiteral("movieDownloadedStrip"));
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setGeometry(line->rect());
    line->installEventFilter(this);
    hide();
}

void MovieDownloadedStrip::SetParts(const QVector<QPair<double, double>> &parts)
{
    if (parts == m_parts)
        return;
    m_parts = parts;
    setVisible(!m_parts.isEmpty());
    update();
}

bool MovieDownloadedStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void MovieDownloadedStrip::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event)
    QPainter painter(this);
    const int top = (height() - kStripHeight) / 2;
    for (const auto &part : qAsConst(m_parts)) {
        // With a width of 400, the part (0.25, 0.5) gives left 100 and right 200. qMax draws a
        // part narrower than a pixel as one pixel.
        const int left = int(part.first * width());
        const int right = int(part.second * width());
        painter.fillRect(QRect(left, top, qMax(1, right - left), kStripHeight), kStripColour);
    }
}
