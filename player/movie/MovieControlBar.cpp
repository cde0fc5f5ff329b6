/*
 * Builds the movie's control bar and keeps it in step with the player in both directions: the
 * player pushes its state through the Set methods, and the widgets report the student's actions as
 * signals. Setters that move a slider block its signals, so a pushed position or volume is never
 * sent back as a request. The seek slider reports a seek when a drag is released, on wheel or page
 * steps, and through the event filter on a click beside the handle. During a drag, m_dragging
 * keeps pushed positions from moving the handle. The downloaded-parts strip is handed the seek
 * slider.
 */
#include "player/movie/MovieControlBar.h"

#include "player/movie/MovieIcons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QSignalBlocker>
#include <QSlider>

#include "player/movie/MovieDownloadedStrip.h"
#include <QStyle>
#include <QToolButton>

#include <cmath>

namespace {

QString ClockText(double seconds)
{
    // A time of 0 or less shows as 0:00. For example, 3725 s gives 1 hour and "02:05", shown as
    // "1:02:05", while 65 s gives "01:05".
    const int total = seconds > 0 ? int(seconds) : 0;
    const int hours = total / 3600;
    const QString minutesAndSeconds = QStringLiteral("%1:%2")
                                          .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
                                          .arg(total % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(minutesAndSeconds) : minutesAndSeconds;
}

// The seek bar counts whole seconds: it then repaints once a second while a
// video plays, not on every frame.
constexpr int kSliderScale = 1;

// This is the bar's side margin; SetRightInset adds its inset to the right side only.
constexpr int kMargin = 6;

} // namespace

const QList<double> &MovieControlBar::Speeds()
{
    static const QList<double> speeds { 0.75, 1.0, 1.25, 1.5, 2.0 };
    return speeds;
}

MovieControlBar::MovieControlBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("movieControlBar"));
    setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMargin, 2, kMargin, 2);
    layout->setSpacing(2);

    m_playPause = AddButton(QStringLiteral("buttonPlayPause"), QStringLiteral("播放/暂停"),
        MovieIcons::Icon(MovieIcons::Play));
    connect(m_playPause, &QToolButton::clicked, this, &MovieControlBar::playPauseClicked);
    connect(AddButton(QStringLiteral("buttonStop"), QStringLiteral("停止"), MovieIcons::Icon(MovieIcons::Stop)),
        &QToolButton::clicked, this, &MovieControlBar::stopClicked);
    connect(AddButton(QStringLiteral("buttonPrevious"), QStringLiteral("上一节"),
                MovieIcons::Icon(MovieIcons::Previous)),
        &QToolButton::clicked, this, &MovieControlBar::previousClicked);
    connect(AddButton(QStringLiteral("buttonNext"), QStringLiteral("下一节"),
                MovieIcons::Icon(MovieIcons::Next)),
        &QToolButton::clicked, this, &MovieControlBar::nextClicked);
    connect(AddButton(QStringLiteral("buttonBackward"), QStringLiteral("后退30秒"),
                MovieIcons::Icon(MovieIcons::Backward)),
        &QToolButton::clicked, this, &MovieControlBar::backwardClicked);
    connect(AddButton(QStringLiteral("buttonForward"), QStringLiteral("前进30秒"),
                MovieIcons::Icon(MovieIcons::Forward)),
        &QToolButton::clicked, this, &MovieControlBar::forwardClicked);

    m_seek = new QSlider(Qt::Horizontal, this);
    m_seek->setObjectName(QStringLiteral("sliderSeek"));
    // The range stays empty until SetDuration, so nothing can be sought before the length is
    // known.
    m_seek->setRange(0, 0);
    m_seek->setToolTip(QStringLiteral("播放进度"));
    m_seek->setFocusPolicy(Qt::NoFocus);
    m_seek->installEventFilter(this);
    layout->addWidget(m_seek, 1);
    m_downloaded = new MovieDownloadedStrip(m_seek);
    // While the handle is pressed, SetPosition leaves it alone, and the seek is sent only once, on
    // release.
    connect(m_seek, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(m_seek, &QSlider::sliderReleased, this, [this] {
        m_dragging = false;
        emit seekRequested(double(m_seek->value()) / kSliderScale);
    });
    // The wheel and page steps are seeks too; drags are handled on release.
    connect(m_seek, &QSlider::actionTriggered, this, [this](int action) {
        // SliderMove comes from a drag and NoAction from nothing, so both are left to the release
        // handler. Step actions seek at once and read sliderPosition, because Qt fires this signal
        // before the value catches up.
        if (action == QAbstractSlider::SliderMove || action == QAbstractSlider::SliderNoAction)
            return;
        emit seekRequested(double(m_seek->sliderPosition()) / kSliderScale);
    });

    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("labelTime"));
    layout->addWidget(m_time);
    UpdateTimeLabel();

    m_mute = AddButton(QStringLiteral("buttonMute"), QStringLiteral("静音"), MovieIcons::Icon(MovieIcons::Volume));
    connect(m_mute, &QToolButton::clicked, this, &MovieControlBar::muteClicked);
    m_volume = new QSlider(Qt::Horizontal, this);
    m_volume->setObjectName(QStringLiteral("sliderVolume"));
    m_volume->setRange(0, 100);
    m_volume->setValue(100);
    m_volume->setFixedWidth(70);
    m_volume->setToolTip(QStringLiteral("音量"));
    // The arrows and Space are the player's hot keys: a clicked slider or
    // speed box must not keep the focus and take them as its own.
    m_volume->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_volume);
    // Only the student's changes reach this signal, because SetVolume blocks it.
    connect(m_volume, &QSlider::valueChanged, this, &MovieControlBar::volumeChanged);

    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("comboSpeed"));
    m_speed->setToolTip(QStringLiteral("播放速度"));
    m_speed->setFocusPolicy(Qt::NoFocus);
    for (double speed : Speeds())
        m_speed->addItem(QStringLiteral("%1×").arg(speed), speed);
    // The box starts at 1.0, which is one of the entries in Speeds().
    m_speed->setCurrentIndex(Speeds().indexOf(1.0));
    layout->addWidget(m_speed);
    // activated fires only on the student's choice and not on SetSpeed's setCurrentIndex, so a
    // pushed speed is never sent back.
    connect(m_speed, QOverload<int>::of(&QComboBox::activated), this,
        [this](int index) { emit speedChosen(m_speed->itemData(index).toDouble()); });

    connect(AddButton(QStringLiteral("buttonOpenFolder"), QStringLiteral("打开下载目录"),
                MovieIcons::Icon(MovieIcons::Folder)),
        &QToolButton::clicked, this, &MovieControlBar::openFolderClicked);
    m_fullScreen = AddButton(QStringLiteral("buttonFullScreen"), QStringLiteral("全屏"),
        MovieIcons::Icon(MovieIcons::FullScreen));
    connect(m_fullScreen, &QToolButton::clicked, this, &MovieControlBar::fullScreenClicked);
}

QToolButton *MovieControlBar::AddButton(const QString &objectName, const QString &toolTip, const QIcon &icon)
{
    auto *button = new QToolButton(this);
    button->setObjectName(objectName);
    button->setToolTip(toolTip);
    button->setIcon(icon);
    button->setIconSize(QSize(MovieIcons::kSize, MovieIcons::kSize));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    layout()->addWidget(button);
    return button;
}

void MovieControlBar::AddTool(QWidget *tool)
{
    // Tools go just before the mute button, between the time label and the volume controls. This
    // relies on the layout being the box layout made in the constructor.
    auto *box = static_cast<QBoxLayout *>(layout());
    box->insertWidget(box->indexOf(m_mute), tool);
}

void MovieControlBar::SetPlaying(bool playing)
{
    m_playPause->setIcon(MovieIcons::Icon(playing ? MovieIcons::Pause : MovieIcons::Play));
    m_playPause->setToolTip(playing ? QStringLiteral("暂停") : QStringLiteral("播放"));
    m_playPause->setProperty("playing", playing);
}

void MovieControlBar::SetPosition(double seconds)
{
    m_position = seconds;
    if (!m_dragging) {
        const QSignalBlocker blocker(m_seek);
        // Seconds are cut down to whole seconds; for example, 12.9 puts the handle at 12.
        m_seek->setValue(int(seconds * kSliderScale));
    }
    UpdateTimeLabel();
}

void MovieControlBar::SetDuration(double seconds)
{
    m_duration = seconds > 0 ? seconds : 0;
    const QSignalBlocker blocker(m_seek);
    // The length is rounded, so 59.6 s gives a maximum of 60. The page step is a twentieth of the
    // maximum and at least 1, so a 600 s video steps 30 s.
    m_seek->setRange(0, int(std::lround(m_duration * kSliderScale)));
    m_seek->setPageStep(std::max(1, m_seek->maximum() / 20));
    UpdateTimeLabel();
}

void MovieControlBar::SetVolume(int volume)
{
    const QSignalBlocker blocker(m_volume);
    m_volume->setValue(volume);
}

void MovieControlBar::SetMuted(bool muted)
{
    m_mute->setIcon(MovieIcons::Icon(muted ? MovieIcons::Muted : MovieIcons::Volume));
    m_mute->setToolTip(muted ? QStringLiteral("取消静音") : QStringLiteral("静音"));
    m_mute->setProperty("muted", muted);
}

void MovieControlBar::SetSpeed(double speed)
{
    // A speed that is not among Speeds() leaves the box on its previous choice.
    const int index = m_speed->findData(speed);
    if (index >= 0)
        m_speed->setCurrentIndex(index);
}

void MovieControlBar::SetFullScreen(bool fullScreen)
{
    m_fullScreen->setIcon(MovieIcons::Icon(fullScreen ? MovieIcons::LeaveFullScreen : MovieIcons::FullScreen));
    m_fullScreen->setToolTip(fullScreen ? QStringLiteral("退出全屏") : QStringLiteral("全屏"));
}

void MovieControlBar::SetRightInset(int pixels)
{
    m_rightInset = qMax(0, pixels);
    // For example, an inset of 20 gives 26 pixels on the right and 6 on the left.
    layout()->setContentsMargins(kMargin, 2, kMargin + m_rightInset, 2);
}

void MovieControlBar::SetFullScreenAllowed(bool allowed)
{
    m_fullScreen->setEnabled(allowed);
}

bool MovieControlBar::eventFilter(QObject *watched, QEvent *event)
{
    // A click beside the handle jumps there, as a student expects of a
    // progress bar, instead of stepping a page towards it.
    if (watched == m_seek && event->type() == QEvent::MouseButtonPress) {
        auto *press = static_cast<QMouseEvent *>(event);
        QStyleOptionSlider option;
        option.initFrom(m_seek);
        option.orientation = m_seek->orientation();
        option.minimum = m_seek->minimum();
        option.maximum = m_seek->maximum();
        option.sliderPosition = m_seek->sliderPosition();
        option.sliderValue = m_seek->value();
        const QRect handle = m_seek->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_seek);
        // Only a left press beside the handle, on a bar that has a length, jumps; a press on the
        // handle falls through and starts a normal drag.
        if (press->button() == Qt::LeftButton && !handle.contains(press->pos()) && m_seek->maximum() > 0) {
            // The handle's width is taken out of the track and half of it from the press point, so
            // the handle's centre lands under the pointer. The span is at least 1, so a slider
            // narrower than its handle still maps.
            const int span = qMax(1, m_seek->width() - handle.width());
            const int value = QStyle::sliderValueFromPosition(
                m_seek->minimum(), m_seek->maximum(), press->pos().x() - handle.width() / 2, span);
            m_seek->setValue(value);
            emit seekRequested(double(value) / kSliderScale);
            // Returning true consumes the press, so the slider does not add its own page step on
            // top of the jump.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MovieControlBar::SetDownloadedParts(const QVector<QPair<double, double>> &parts)
{
    m_downloaded->SetParts(parts);
}

void MovieControlBar::UpdateTimeLabel()
{
    const QString text = QStringLiteral("%1 / %2").arg(ClockText(m_position), ClockText(m_duration));
    // The text is set only when it changes, so positions pushed several times within one second do
    // not relabel the bar.
    if (text != m_time->text())
        m_time->setText(text);
}
