#pragma once

#include <QList>
#include <QScopedPointer>
#include <QWidget>

class QPushButton;

namespace Ui {
class PagingWidget;
}

// The page selector under the download table: previous and next, up to seven
// numbered buttons around the current page and two ellipses.
class PagingWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PagingWidget(QWidget *parent = nullptr);
    ~PagingWidget() override;

    void SetPages(int itemCount, int currentPage, int pageSize);
    int PageSize() const { return m_pageSize; }
    int CurrentPage() const { return m_currentPage; }

    // The page numbers shown for `pages` pages around `current` (empty for
    // no page): first and last always, a window of five in between.
    static QList<int> VisiblePages(int pages, int current);

signals:
    void pageChanged(int page);

public slots:
    void PageClicked();
    void NextPrevPageClicked();

private:
    void render();

    QScopedPointer<Ui::PagingWidget> m_ui;
    QList<QPushButton *> m_numberButtons;
    int m_itemCount = 0;
    int m_currentPage = 0;
    int m_pageSize = 10;
};
