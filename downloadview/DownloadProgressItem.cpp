#include "downloadview/DownloadProgressItem.h"

#include <QHBoxLayout>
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
        m_speed = new QLabel(this);
        m_speed->setObjectName(QStringLiteral("labelSpeed"));
        m_speed->setFixedWidth(80);
        m_speed->setTextFormat(Qt::RichText);
        layout->addWidget(m_speed);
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
    if (m_speed)
        m_speed->setVisible(look == Running);
}

void DownloadProgressItem::SetValue(int value)
{
    m_bar->setValue(qBound(0, value, 100));
}

int DownloadProgressItem::Value() const
{
    return m_bar->value();
}

void DownloadProgressItem::SetSpeedText(const QString &text)
{
    if (m_speed)
        m_speed->setText(QStringLiteral("<p><img src=':/image/ico_speed.png'/> %1</p>").arg(text));
}

QString DownloadProgressItem::SpeedLabelText() const
{
    return m_speed ? m_speed->text() : QString();
}

bool DownloadProgressItem::IsSpeedShown() const
{
    return m_speed && !m_speed->isHidden();
}
