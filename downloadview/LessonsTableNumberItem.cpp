#include "downloadview/LessonsTableNumberItem.h"

#include <QHBoxLayout>
#include <QLabel>

LessonsTableNumberItem::LessonsTableNumberItem(const QString &text, const QString &iconText, bool classLook,
                                               bool last, QWidget *parent)
    : QWidget(parent)
    , m_labelText(new QLabel(this))
    , m_labelIco(new QLabel(this))
    , m_classLook(classLook)
    , m_last(last)
{
    m_labelText->setObjectName(QStringLiteral("labelText"));
    m_labelIco->setObjectName(QStringLiteral("labelIco"));
    m_labelIco->setAlignment(Qt::AlignCenter);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_labelIco);
    layout->addWidget(m_labelText, 1);

    m_labelText->setText(text);
    if (classLook) {
        m_labelIco->setText(iconText);
        m_labelIco->setMinimumHeight(46);
        m_labelIco->setFixedWidth(24);
        setStyleSheet(QStringLiteral(
            "*{background-color:transparent;border:none;color:#666666;font-size:16px;font-weight:bold;}"
            "QLabel#labelIco{font-size:14px;font-weight:bold;background-image: url(:/image/ico_table_class.png);"
            "background-repeat:no-repeat;background-position:center;}"));
        setFixedHeight(50);
    } else {
        m_labelIco->setFixedWidth(24);
        setStyleSheet(QStringLiteral("*{background-color:transparent;border:none;color:#666666;font-size:12px;}"
                                     "QLabel#labelIco{background-image: url(")
                      + (last ? QStringLiteral(":/image/ico_table_last_item.png")
                              : QStringLiteral(":/image/ico_table_item.png"))
                      + QStringLiteral(");background-repeat:no-repeat;background-position:center;}"));
        setFixedHeight(32);
    }
}
