/*
 * Builds one day heading of the history from its generated form, putting the colour into two style
 * sheets and the title into the label. The minimum width comes from the parent's row, so the
 * heading takes a line of its own.
 */
#include "history/RecordTitleWidget.h"

#include "ui_RecordTitleWidget.h"

#include <QLayout>

RecordTitleWidget::RecordTitleWidget(QWidget *parent, const QString &colour, const QString &title)
    : QWidget(parent)
    , m_ui(new Ui::RecordTitleWidget)
{
    m_ui->setupUi(this);
    m_ui->labelBlock->setStyleSheet(QStringLiteral("background-color:") + colour);
    // The texts are joined as they stand. With "#0e9d5d;" the sheet reads
    // "color:#0e9d5d;font-size:16px;font-weight:bold;", which is why the colour must end in ";".
    m_ui->labelTitle->setStyleSheet(
        QStringLiteral("color:") + colour + QStringLiteral("font-size:16px;font-weight:bold;"));
    m_ui->labelTitle->setText(title);
    m_ui->label_2->setStyleSheet(QStringLiteral("background-color:#dddddd;"));
    if (parent)
        setMinimumWidth(RowWidth(parent));
}

RecordTitleWidget::~RecordTitleWidget() = default;

QString RecordTitleWidget::Title() const
{
    return m_ui->labelTitle->text();
}

int RecordTitleWidget::RowWidth(QWidget *parent)
{
    const int margin = parent->layout() ? parent->layout()->contentsMargins().left() : 0;
    // Example: a parent 800 wide with a left margin of 10 gives 780. qMax keeps a very narrow
    // parent from giving a negative width.
    return qMax(0, parent->width() - 2 * margin);
}
