/*
 * Builds the movie's screen as a vertical layout of the picture over the control bar, and floats
 * four overlays on the picture: the watermark, a black curtain, a centred message and a small
 * status label in the top-left corner. The overlays are children of the video widget, not of the
 * layout, so PlaceMessage sizes and centres them by hand on every resize of the screen or of the
 * picture. An event filter on the video brings the bar back on each mouse move or press. A
 * single-shot timer hides the bar and the pointer again, but only while auto-hide is on.
 */
#include "player/movie/MovieScreen.h"

#include "player/movie/MovieControlBar.h"
#include "player/movie/MovieVideoWidget.h"
#include "player/movie/MovieWatermark.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

MovieScreen::MovieScreen(MpvCore *core, QWidget *parent)
    : QWidget(parent)
    , m_video(new MovieVideoWidget(core, this))
    , m_bar(new MovieControlBar(this))
    , m_hideTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("movieScreen"));
    setMouseTracking(true);
    m_video->setObjectName(QStringLiteral("movieVideo"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_video, 1);
    layout->addWidget(m_bar);

    // Parented to the video widget so they lie over the picture; the layout never touches them.
    m_watermark = new MovieWatermark(m_video);
    m_curtain = new QWidget(m_video);
    m_curtain->setObjectName(QStringLiteral("movieCurtain"));
    // Mouse events pass through to the video beneath, so moving over a shown message still reaches
    // the event filter and brings the controls back.
    m_curtain->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_curtain->setStyleSheet(QStringLiteral("background-color:black;"));
    // A plain QWidget paints its style sheet background only with this attribute set.
    m_curtain->setAttribute(Qt::WA_StyledBackground, true);
    m_curtain->hide();
    m_message = new QLabel(m_video);
    m_message->setObjectName(QStringLiteral("labelMovieMessage"));
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_message->setStyleSheet(QStringLiteral(
        "color:white;font-size:16px;background-color:rgba(0,0,0,160);padding:12px;border-radius:4px;"));
    m_message->hide();
    m_status = new QLabel(m_video);
    m_status->setObjectName(QStringLiteral("labelMovieStatus"));
    m_status->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_status->setStyleSheet(QStringLiteral("color:white;background-color:rgba(0,0,0,140);padding:6px;border-radius:3px;"));
    m_status->hide();

    m_hideTimer->setSingleShot(true);
    // The default delay until SetControlsHideDelay replaces it.
    m_hideTimer->setInterval(2500);
    connect(m_hideTimer, &QTimer::timeout, this, &MovieScreen::HideControls);
    // Mouse moves over the picture are delivered to the video child, not to this widget, so the
    // filter watches the video.
    m_video->installEventFilter(this);
}

void MovieScreen::ShowMessage(const QString &text)
{
    m_message->setText(text);
    // Sized and centred for the new text before it is shown.
    PlaceMessage();
    m_curtain->show();
    // Raised in this order so the message lies above the curtain, and both above the watermark and
    // the status.
    m_curtain->raise();
    m_message->show();
    m_message->raise();
}

void MovieScreen::HideMessage()
{
    m_message->hide();
    m_message->clear();
    m_curtain->hide();
}

bool MovieScreen::IsCurtainShown() const
{
    // True only when the curtain is visible and covers the whole picture as PlaceMessage last
    // sized it.
    return m_curtain->isVisible() && m_curtain->geometry() == m_video->rect();
}

QString MovieScreen::Message() const
{
    return m_message->isVisible() ? m_message->text() : QString();
}

void MovieScreen::ShowStatus(const QString &text)
{
    if (text.isEmpty()) {
        m_status->hide();
        m_status->clear();
        return;
    }
    m_status->setText(text);
    m_status->adjustSize();
    m_status->move(12, 12);
    m_status->show();
    m_status->raise();
    // Keeps the status under any message, as the header promises.
    if (m_message->isVisible())
        m_message->raise();
}

QString MovieScreen::Status() const
{
    return m_status->isVisible() ? m_status->text() : QString();
}

void MovieScreen::SetControlsAutoHide(bool autoHide)
{
    m_autoHide = autoHide;
    // Brings the bar back and starts or stops the timer for the new mode.
    ShowControls();
}

void MovieScreen::SetControlsHideDelay(int milliseconds)
{
    m_hideTimer->setInterval(milliseconds);
}

void MovieScreen::ShowControls()
{
    m_bar->show();
    m_video->unsetCursor();
    // Each call restarts the timer, so the bar hides one interval after the last move.
    if (m_autoHide)
        m_hideTimer->start();
    else
        m_hideTimer->stop();
}

void MovieScreen::HideControls()
{
    if (!m_autoHide)
        return;
    // Not while the student is using the bar.
    if (m_bar->underMouse()) {
        // Tries again a full interval later instead of hiding under the pointer.
        m_hideTimer->start();
        return;
    }
    m_bar->hide();
    m_video->setCursor(Qt::BlankCursor);
}

bool MovieScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_video) {
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)
            ShowControls();
        else if (event->type() == QEvent::Resize)
            PlaceMessage();
    }
    // Events are only watched, never consumed.
    return QWidget::eventFilter(watched, event);
}

void MovieScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceMessage();
}

void MovieScreen::PlaceMessage()
{
    m_curtain->setGeometry(m_video->rect());
    // At most 460 px, leaving 10 px each side: a 300 px picture gives 280, a 1000 px one 460, and
    // a 50 px one 30, which is raised to 40.
    const int width = qMin(m_video->width() - 20, 460);
    m_message->setFixedWidth(qMax(width, 40));
    m_message->adjustSize();
    m_message->move((m_video->width() - m_message->width()) / 2, (m_video->height() - m_message->height()) / 2);
}
