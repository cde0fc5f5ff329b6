#include "history/RecordItemWidget.h"

#include "core/PageRegistry.h"
#include "history/HistoryRecords.h"
#include "shell/PageRouter.h"
#include "store/CoverageRanges.h"

#include "ui_RecordItemWidget.h"

#include <QDebug>
#include <QEvent>
#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QVariantMap>

RecordItemWidget::RecordItemWidget(QWidget *parent, const QString &title, const QString &picturePath, int progress)
    : QWidget(parent)
    , m_ui(new Ui::RecordItemWidget)
{
    m_ui->setupUi(this);
    m_ui->progressBar->setRange(0, 100);
    // The bar refuses a value outside its range and would stay empty for a
    // video watched past its end; the text below keeps the real percentage.
    m_ui->progressBar->setValue(qBound(0, progress, 100));
    // One style for the whole tile: a sheet set on each of its widgets is
    // read and applied once per widget, which made a screen of new tiles
    // stall the window. The play sign is set on entering rather than named
    // in the style: a style's picture is decoded again for every tile.
    setStyleSheet(QStringLiteral(
        "#progressBar{border:none;background-color:black;}"
        "#progressBar::chunk{background-color:#ff8a00;width:1px;}"
        "#buttonView{border:none;background:transparent;}"
        "#buttonView:hover{background-color:rgba(0,0,0,90);}"
        "#buttonView:pressed{background-color:rgba(0,0,0,130);}"
        "#labelTitle{color:#999999;}"
        "#labelCoverage{margin-left:6px;}"));
    m_ui->buttonView->installEventFilter(this);
    m_ui->labelTitle->setText(title);
    m_ui->labelTitle->setToolTip(title);
    m_ui->labelProgress->setText(QStringLiteral("观看到%1%").arg(progress));
    connect(m_ui->buttonView, &QPushButton::clicked, this, &RecordItemWidget::ViewClicked);
    SetPicture(picturePath);
}

void RecordItemWidget::ShowRecord(const QVariantMap &record, int coveredPercent)
{
    const QString title = record.value(QStringLiteral("title")).toString();
    const int progress = HistoryRecords::Progress(record);
    // A tile moved to another cell is still shown: the bar would paint
    // itself (and the picture under it) at once for its new value. The
    // whole tile is painted once instead, with the rest of the screen.
    const bool paintLater = isVisible() && updatesEnabled();
    if (paintLater)
        setUpdatesEnabled(false);
    m_ui->progressBar->setValue(qBound(0, progress, 100));
    m_ui->labelTitle->setText(title);
    m_ui->labelTitle->setToolTip(title);
    m_ui->labelProgress->setText(QStringLiteral("观看到%1%").arg(progress));
    // The pointer may rest where the tile now shows another record: the
    // sign stays as long as it does.
    if (!m_ui->buttonView->underMouse())
        m_ui->buttonView->setIcon(QIcon());
    m_ui->widgetView->Clear();
    SetCoverage(record.value(QStringLiteral("covered"), coveredPercent).toInt());
    setProperty("info", record);
    if (paintLater)
        setUpdatesEnabled(true);
}

RecordItemWidget::~RecordItemWidget() = default;

void RecordItemWidget::SetCoverage(int percent)
{
    auto *label = findChild<QLabel *>(QStringLiteral("labelCoverage"));
    // A reused tile may have shown another lesson's share.
    if (percent < 0) {
        if (label)
            label->hide();
        return;
    }
    if (!label) {
        label = new QLabel(this);
        label->setObjectName(QStringLiteral("labelCoverage"));
        // Its margin comes from the tile's style; the colour changes through
        // the palette, since a new style sheet for every record shown would
        // style the label again from the window's whole sheet.
        m_ui->horizontalLayout->insertWidget(m_ui->horizontalLayout->indexOf(m_ui->labelProgress) + 1, label);
    }
    const bool watched = percent >= CoverageRanges::kWatchedPercent;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, watched ? QColor(0x67, 0xc0, 0x48) : QColor(0x99, 0x99, 0x99));
    label->setPalette(palette);
    label->setText(watched ? QStringLiteral("已看完") : QStringLiteral("看过%1%").arg(percent));
    label->setToolTip(QStringLiteral("实际看过的部分：%1%").arg(percent));
    label->show();
}

bool RecordItemWidget::IsPlaySignShown() const
{
    return !m_ui->buttonView->icon().isNull();
}

bool RecordItemWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->buttonView) {
        if (event->type() == QEvent::Enter) {
            // Loaded once: the pixmap cache keeps it for every tile.
            const QPixmap sign(QStringLiteral(":/image/ico_history_play.png"));
            if (sign.isNull())
                qDebug() << "RecordItemWidget: the play sign is missing";
            m_ui->buttonView->setIconSize(sign.size());
            m_ui->buttonView->setIcon(QIcon(sign));
        } else if (event->type() == QEvent::Leave) {
            m_ui->buttonView->setIcon(QIcon());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RecordItemWidget::SetPicture(const QString &path)
{
    m_ui->widgetView->SetImage(path);
}

bool RecordItemWidget::HasPicture() const
{
    return m_ui->widgetView->HasImage();
}

QImage RecordItemWidget::Picture() const
{
    return m_ui->widgetView->Image();
}

void RecordItemWidget::SetPictureImage(const QImage &image)
{
    m_ui->widgetView->SetImage(image);
}

void RecordItemWidget::ViewClicked()
{
    const QVariant info = property("info");
    QObject *player = FindPage(QStringLiteral("player"));
    if (!info.isValid() || !player) {
        qDebug() << "RecordItemWidget::ViewClicked: no record or no player page";
        return;
    }
    const QString videoId = info.toMap().value(QStringLiteral("id")).toString();
    qDebug() << "RecordItemWidget::ViewClicked" << videoId;
    PageRouter::Route(QStringLiteral("page:/player"));
    // Queued: the player takes over the screen after this click has been handled.
    if (!QMetaObject::invokeMethod(player, "PlayVideo", Qt::QueuedConnection, Q_ARG(QString, videoId)))
        qDebug() << "RecordItemWidget: the player page has no PlayVideo";
}
