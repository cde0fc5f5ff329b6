#include "downloadview/LessonsTableName.h"

#include <QHBoxLayout>
#include <QLabel>

LessonsTableName::LessonsTableName(const QString &text, bool hasNew, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(text, this))
{
    m_label->setObjectName(QStringLiteral("labelName"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_label);
    layout->addStretch(1);
    SetHasNew(hasNew);
}

void LessonsTableName::SetHasNew(bool hasNew)
{
    m_hasNew = hasNew;
    QString style = QStringLiteral(
        "background-color:transparent;color:#666666;font-size:16px;font-weight:bold;padding-right:8px;");
    if (hasNew)
        style += QStringLiteral("background-image: url(:/image/ico_red_point.png);background-repeat:repeat-no;"
                                "background-position:top right");
    m_label->setStyleSheet(style);
}

QString LessonsTableName::Text() const
{
    return m_label->text();
}
