#pragma once

#include <QScopedPointer>
#include <QWidget>

namespace Ui {
class RecordTitleWidget;
}

// A day heading of the history ("今天", "昨天", ...): a coloured block, the
// title and a rule. It is as wide as the row, so in the flow of tiles it
// always stands on a line of its own.
class RecordTitleWidget : public QWidget
{
    Q_OBJECT
public:
    // `colour` ends in ";" ("#0e9d5d;"), the way the style texts use it.
    RecordTitleWidget(QWidget *parent, const QString &colour, const QString &title);
    ~RecordTitleWidget() override;

    QString Title() const;

    // The width of a row of the parent's layout: the parent's width less
    // twice its layout's left margin.
    static int RowWidth(QWidget *parent);

private:
    QScopedPointer<Ui::RecordTitleWidget> m_ui;
};
