/*
 * Draws a page selector from an item count, page size and current page. render hides everything,
 * works out the page count, asks VisiblePages which numbers to show, then fills the first, middle
 * and last number buttons and the two ellipsis labels. A number button carries its page as its
 * text, so a click reads the page back from that text. Previous and next share one slot, and every
 * change of page re-renders before pageChanged is emitted.
 */
#include "downloadview/PagingWidget.h"

#include "ui_PagingWidget.h"

#include <QDebug>

PagingWidget::PagingWidget(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::PagingWidget)
{
    m_ui->setupUi(this);
    // Index 0 always shows page 1 and index 6 always the last page; indices 1 to 5 take the middle
    // entries of VisiblePages.
    m_numberButtons = {m_ui->buttonPageFirst, m_ui->buttonPage2, m_ui->buttonPage3, m_ui->buttonPage4,
                       m_ui->buttonPage5,     m_ui->buttonPage6, m_ui->buttonPageLast};
    for (QPushButton *button : qAsConst(m_numberButtons))
        connect(button, &QPushButton::clicked, this, &PagingWidget::PageClicked);
    connect(m_ui->buttonPrevPage, &QPushButton::clicked, this, &PagingWidget::NextPrevPageClicked);
    connect(m_ui->buttonNextPage, &QPushButton::clicked, this, &PagingWidget::NextPrevPageClicked);
    render();
}

PagingWidget::~PagingWidget() = default;

void PagingWidget::SetPages(int itemCount, int currentPage, int pageSize)
{
    m_itemCount = itemCount;
    m_currentPage = currentPage;
    m_pageSize = pageSize;
    render();
}

QList<int> PagingWidget::VisiblePages(int pages, int current)
{
    QList<int> visible;
    if (pages <= 0)
        return visible;
    if (pages <= 5) {
        for (int page = 1; page <= pages; ++page)
            visible.append(page);
    } else if (current - 2 <= 1) {
        // Near the start (current up to 3) the window stays on pages 1 to 5, e.g. 10 pages at page
        // 2 gives 1,2,3,4,5,10.
        visible = {1, 2, 3, 4, 5, pages};
    } else if (current + 2 < pages) {
        // 10 pages at page 5 gives 1,3,4,5,6,7,10: seven entries, as many as there are number
        // buttons.
        visible = {1, current - 2, current - 1, current, current + 1, current + 2, pages};
    } else {
        // Near the end the window stays on the last five, e.g. 10 pages at page 9 gives
        // 1,6,7,8,9,10.
        visible = {1, pages - 4, pages - 3, pages - 2, pages - 1, pages};
    }
    return visible;
}

void PagingWidget::render()
{
    // Hidden first, so that a render with fewer pages leaves nothing stale behind.
    const QList<QWidget *> all = {m_ui->buttonPrevPage,      m_ui->buttonNextPage,     m_ui->labelPageAfterFirst,
                                  m_ui->labelPageBeforeLast, m_ui->buttonPageFirst,    m_ui->buttonPage2,
                                  m_ui->buttonPage3,         m_ui->buttonPage4,        m_ui->buttonPage5,
                                  m_ui->buttonPage6,         m_ui->buttonPageLast};
    for (QWidget *widget : all)
        widget->hide();
    for (QPushButton *button : qAsConst(m_numberButtons)) {
        button->setText(QString());
        button->setChecked(false);
    }

    // A page size of 0 or less would divide by zero; such a widget pages nothing.
    const int pages = m_pageSize > 0 ? (m_itemCount + m_pageSize - 1) / m_pageSize : 0;
    if (pages <= 0)
        return;
    // A current page past the end, after the item count shrank or next was pressed, is pulled back
    // to the last page.
    if (m_currentPage > pages)
        m_currentPage = pages;

    const QList<int> visible = VisiblePages(pages, m_currentPage);
    if (visible.size() >= 2) {
        m_ui->buttonPageLast->setText(QString::number(pages));
        m_ui->buttonPageLast->show();
        // The ellipsis before the last button shows only when the last two numbers are not
        // neighbours, e.g. 7 then 10.
        m_ui->labelPageBeforeLast->setVisible(visible.last() - visible.at(visible.size() - 2) > 1);
        m_ui->buttonNextPage->setVisible(m_currentPage < visible.last());
        m_ui->buttonPrevPage->setVisible(m_currentPage > 1);
    }
    m_ui->buttonPageFirst->setText(QStringLiteral("1"));
    m_ui->buttonPageFirst->show();
    // Entry i goes to button i, but the final entry is skipped because buttonPageLast already
    // shows it; with six entries buttonPage6 stays hidden.
    for (int i = 1; i < visible.size(); ++i) {
        if (i == 1)
            m_ui->labelPageAfterFirst->setVisible(visible.at(1) - visible.at(0) > 1);
        if (i < visible.size() - 1) {
            m_numberButtons.at(i)->setText(QString::number(visible.at(i)));
            m_numberButtons.at(i)->show();
        }
    }
    // Hidden buttons had their text cleared, so only a shown button with the current number is
    // checked.
    for (QPushButton *button : qAsConst(m_numberButtons))
        button->setChecked(!button->text().isEmpty() && button->text().toInt() == m_currentPage);
}

void PagingWidget::PageClicked()
{
    auto *button = qobject_cast<QPushButton *>(sender());
    if (!button)
        return;
    bool ok = false;
    const int page = button->text().toInt(&ok);
    // A button whose text was cleared by render fails this parse.
    if (!ok) {
        qDebug() << "PagingWidget: a page button without a number was clicked";
        return;
    }
    m_currentPage = page;
    render();
    emit pageChanged(m_currentPage);
}

void PagingWidget::NextPrevPageClicked()
{
    // The two buttons are told apart by their object names from the form; any other sender leaves
    // the page unchanged but still re-renders and emits.
    const QString name = sender() ? sender()->objectName() : QString();
    if (name == QLatin1String("buttonNextPage"))
        ++m_currentPage;
    else if (name == QLatin1String("buttonPrevPage"))
        --m_currentPage;
    render();
    emit pageChanged(m_currentPage);
}
