/*
 * Builds a menu entry from its generated form and tints the inner widget when it is selected. A
 * press is recorded so that the following release emits clicked. The red dot is placed again
 * whenever it is shown or hidden and whenever the button is resized, so it stays at a fixed inset
 * from the inner widget's top right.
 */
#include "shell/MenuButton.h"

#include "ui_MenuButton.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

namespace {
const int kRedPointTop = 8;
const int kRedPointRight = 10;
}

MenuButton::MenuButton(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::MenuButton)
{
    m_ui->setupUi(this);
    setCursor(Qt::PointingHandCursor);
    m_ui->labelRedPoint->hide();
    // Gives an unselected button the same transparent style sheet that SetSelected(false) sets
    // later.
    SetSelected(false);
}

MenuButton::~MenuButton() = default;

void MenuButton::SetTitle(const QString &title)
{
    m_ui->labelTitle->setText(title);
}

QString MenuButton::Title() const
{
    return m_ui->labelTitle->text();
}

void MenuButton::ShowRedPoint(bool show)
{
    m_ui->labelRedPoint->setVisible(show);
    placeRedPoint();
}

bool MenuButton::IsRedPointShown() const
{
    return !m_ui->labelRedPoint->isHidden();
}

void MenuButton::SetSelected(bool selected)
{
    m_selected = selected;
    m_ui->widget->setStyleSheet(selected ? QStringLiteral("background-color:#9dca8e;")
                                         : QStringLiteral("background-color:transparent;"));
}

void MenuButton::mousePressEvent(QMouseEvent *event)
{
    m_pressed = true;
    event->accept();
}

void MenuButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    // A release with no press recorded by this button emits nothing.
    if (!m_pressed)
        return;
    m_pressed = false;
    emit clicked();
}

void MenuButton::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeRedPoint();
}

void MenuButton::paintEvent(QPaintEvent *)
{
    // Lets the style sheet paint this custom widget's own background.
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void MenuButton::placeRedPoint()
{
    QLabel *point = m_ui->labelRedPoint;
    point->adjustSize();
    // Example: a 200-wide inner widget and a 12-wide dot put the dot at x 178, y 8.
    point->move(m_ui->widget->width() - point->width() - kRedPointRight, kRedPointTop);
    point->raise();
}
