#include "downloadview/LessonsTableOperationItem.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>

LessonsTableOperationItem::LessonsTableOperationItem(const QString &firstText, const QString &secondText,
                                                     const QString &iconPath, const QString &imagePath,
                                                     QWidget *parent)
    : QWidget(parent)
    , m_buttonFirst(new QPushButton(this))
    , m_buttonIcon(new QPushButton(this))
    , m_buttonSecond(new QPushButton(this))
{
    m_buttonFirst->setObjectName(QStringLiteral("buttonFirst"));
    m_buttonIcon->setObjectName(QStringLiteral("buttonIcon"));
    m_buttonSecond->setObjectName(QStringLiteral("buttonSecond"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(6);
    for (QPushButton *button : {m_buttonFirst, m_buttonIcon, m_buttonSecond}) {
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);
        button->setFlat(true);
        layout->addWidget(button);
        connect(button, &QPushButton::clicked, this, [this, button] { emit ctrlClicked(button); });
    }
    layout->addStretch(1);
    // Its look comes from the table's style sheet: a sheet of its own in each
    // of thousands of rows would be parsed thousands of times.
    SetTexts(firstText, secondText, iconPath, imagePath);
}

void LessonsTableOperationItem::SetTexts(const QString &firstText, const QString &secondText,
                                         const QString &iconPath, const QString &imagePath)
{
    m_buttonFirst->setText(firstText);
    m_buttonFirst->setVisible(!firstText.isEmpty());
    m_buttonSecond->setText(secondText);
    m_buttonSecond->setVisible(!secondText.isEmpty());
    m_buttonIcon->setIcon(iconPath.isEmpty() ? QIcon() : QIcon(iconPath));
    m_buttonIcon->setVisible(!iconPath.isEmpty());
    if (imagePath.isEmpty()) {
        if (!m_buttonSecond->styleSheet().isEmpty())
            m_buttonSecond->setStyleSheet(QString());
    } else {
        m_buttonSecond->setStyleSheet(
            QStringLiteral("QPushButton:hover{border:none;background-color:transparent;color:#666666;"
                           "background-image:none}QPushButton{color:transparent;background-image: url(")
            + imagePath + QStringLiteral("); background-repeat:repeat-no; background-position: hcenter vcenter;}"));
    }
}
