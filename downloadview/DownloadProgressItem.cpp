#include "downloadview/DownloadProgressItem.h"

#include <QHBoxLayout>
#include <QPixmap>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QVariant>

DownloadProgressItem::DownloadProgressItem(Look look, int value, QWidget *parent)
    : QWidget(parent)
    , m_bar(new QProgressBar(this))
    , m_look(look)
{
    m_bar->setObjectName(QStringLiteral("progressBar"));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(6);
    layout->addWidget(m_bar, 1);
    if (look != Finished) {
        // The speed mark and the text as two plain labels: a rich-text label
        // builds a text document on every change, too slow for thousands of
        // rows updated each second.
        m_speedBox = new QWidget(this);
        m_speedBox->setFixedWidth(80);
        auto *speedLayout = new QHBoxLayout(m_speedBox);
        speedLayout->setContentsMargins(0, 0, 0, 0);
        speedLayout->setSpacing(3);
        auto *mark = new QLabel(m_speedBox);
        mark->setObjectName(QStringLiteral("labelSpeedMark"));
        static const QPixmap markPicture(QStringLiteral(":/image/ico_speed.png"));
        mark->setPixmap(markPicture);
        m_speed = new QLabel(m_speedBox);
        m_speed->setObjectName(QStringLiteral("labelSpeed"));
        m_speed->setTextFormat(Qt::PlainText);
        speedLayout->addWidget(mark);
        speedLayout->addWidget(m_speed, 1);
        layout->addWidget(m_speedBox);
    }
    SetValue(value);
    SetLook(look);
}

void DownloadProgressItem::SetLook(Look look)
{
    m_look = look;
    // The colours live in the table's style sheet, keyed by this property:
    // one sheet for thousands of rows is far cheaper than one sheet per cell.
    static const char *const names[] = {"finished", "running", "paused"};
    m_bar->setProperty("look", QString::fromLatin1(names[look]));
    m_bar->style()->unpolish(m_bar);
    m_bar->style()->polish(m_bar);
    if (m_speedBox)
        m_speedBox->setVisible(look == Running);
}

void DownloadProgressItem::SetValue(int value)
{
    value = qBound(0, value, 100);
    if (m_bar->value() != value)
        m_bar->setValue(value);
}

int DownloadProgressItem::Value() const
{
    return m_bar->value();
}

void DownloadProgressItem::SetSpeedText(const QString &text)
{
    if (m_speed && m_speed->text() != text)
        m_speed->setText(text);
}

QString DownloadProgressItem::SpeedLabelText() const
{
    return m_speed ? m_speed->text() : QString();
}

bool DownloadProgressItem::IsSpeedShown() const
{
    return m_speedBox && !m_speedBox->isHidden();
}
