/*
 * Tests PagingWidget by reading its visible children in layout order into one string, so each
 * expected value reads as the bar a student sees. render sets an item count, page and page size,
 * then compares the string, the current page and the page size. clicks presses one child button
 * and expects exactly one pageChanged carrying the new page, followed by a re-render around it.
 * The other tests cover re-rendering over a longer bar and the state before any SetPages call.
 */
#include "downloadview/PagingWidget.h"
#include "tests/support/TestWidgets.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {
// buttonPage2 to buttonPage6 are slots, not page numbers. On page 5 of 10 the bar reads "1 … 3 4
// [5] 6 7 … 10", so buttonPage6 shows 7.
const char *const kLayoutOrder[] = {"buttonPrevPage", "buttonPageFirst", "labelPageAfterFirst", "buttonPage2",
                                    "buttonPage3",    "buttonPage4",     "buttonPage5",         "buttonPage6",
                                    "labelPageBeforeLast", "buttonPageLast", "buttonNextPage"};

// What a student sees, left to right: "<" and ">" for the arrows, "…" for an
// ellipsis, page numbers with the checked one in brackets.
QString shown(PagingWidget &paging)
{
    QStringList parts;
    for (const char *name : kLayoutOrder) {
        QWidget *widget = child<QWidget>(&paging, QLatin1String(name));
        // Hidden slots are skipped, so fewer pages give a shorter string. With every slot hidden,
        // joining the empty list gives an empty QString, which matches the QString() rows.
        if (widget->isHidden())
            continue;
        const QString objectName = QLatin1String(name);
        if (objectName == QLatin1String("buttonPrevPage"))
            parts << QStringLiteral("<");
        else if (objectName == QLatin1String("buttonNextPage"))
            parts << QStringLiteral(">");
        else if (auto *label = qobject_cast<QLabel *>(widget))
            parts << label->text();
        else {
            auto *button = qobject_cast<QPushButton *>(widget);
            // Brackets mark the checked button, which is the current page.
            parts << (button->isChecked() ? QLatin1Char('[') + button->text() + QLatin1Char(']') : button->text());
        }
    }
    return parts.join(QLatin1Char(' '));
}
} // namespace

class TestPagingWidget : public QObject
{
    Q_OBJECT

private slots:
    void render_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("pageSize");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("current");

        // With no items every part is hidden, yet CurrentPage still reports the requested page 1.
        QTest::newRow("no items") << 0 << 1 << 10 << QString() << 1;
        QTest::newRow("one item") << 1 << 1 << 10 << "[1]" << 1;
        QTest::newRow("one full page") << 10 << 1 << 10 << "[1]" << 1;
        // The page count rounds up: 35 items at 10 per page makes 4 pages.
        QTest::newRow("35 items page 1") << 35 << 1 << 10 << "[1] 2 3 4 >" << 1;
        QTest::newRow("35 items page 2") << 35 << 2 << 10 << "< 1 [2] 3 4 >" << 2;
        QTest::newRow("35 items last page") << 35 << 4 << 10 << "< 1 2 3 [4]" << 4;
        QTest::newRow("5 pages") << 50 << 3 << 10 << "< 1 2 [3] 4 5 >" << 3;
        QTest::newRow("6 pages first") << 60 << 1 << 10 << "[1] 2 3 4 5 6 >" << 1;
        QTest::newRow("100 items page 1") << 100 << 1 << 10 << "[1] 2 3 4 5 … 10 >" << 1;
        QTest::newRow("100 items page 3") << 100 << 3 << 10 << "< 1 2 [3] 4 5 … 10 >" << 3;
        // On page 4 the numbers 2 to 6 touch page 1, so no leading ellipsis appears. On page 5 the
        // run 3 to 7 leaves a gap after 1, so one does.
        QTest::newRow("100 items page 4") << 100 << 4 << 10 << "< 1 2 3 [4] 5 6 … 10 >" << 4;
        QTest::newRow("100 items page 5") << 100 << 5 << 10 << "< 1 … 3 4 [5] 6 7 … 10 >" << 5;
        QTest::newRow("100 items page 7") << 100 << 7 << 10 << "< 1 … 5 6 [7] 8 9 10 >" << 7;
        QTest::newRow("100 items page 9") << 100 << 9 << 10 << "< 1 … 6 7 8 [9] 10 >" << 9;
        QTest::newRow("100 items page 10") << 100 << 10 << 10 << "< 1 … 6 7 8 9 [10]" << 10;
        // A requested page past the end is lowered to the last page, 10 here.
        QTest::newRow("page beyond the last is lowered") << 100 << 12 << 10 << "< 1 … 6 7 8 9 [10]" << 10;
        // 100 items at 25 per page makes 4 pages.
        QTest::newRow("other page size") << 100 << 2 << 25 << "< 1 [2] 3 4 >" << 2;
        // A page size of 0 shows nothing but is still reported back as 0.
        QTest::newRow("page size 0 pages nothing") << 100 << 1 << 0 << QString() << 1;
    }

    void render()
    {
        QFETCH(int, items);
        QFETCH(int, page);
        QFETCH(int, pageSize);
        QFETCH(QString, expected);
        QFETCH(int, current);

        PagingWidget paging;
        paging.SetPages(items, page, pageSize);
        QCOMPARE(shown(paging), expected);
        QCOMPARE(paging.CurrentPage(), current);
        QCOMPARE(paging.PageSize(), pageSize);
    }

    // A render after a longer one leaves nothing of it behind.
    void rerenderForgetsOldPages()
    {
        PagingWidget paging;
        paging.SetPages(100, 5, 10);
        // Three pages need fewer slots than the earlier ten, so the extra slots must be hidden
        // again.
        paging.SetPages(25, 1, 10);
        QCOMPARE(shown(paging), QStringLiteral("[1] 2 3 >"));
        paging.SetPages(0, 1, 10);
        QCOMPARE(shown(paging), QString());
    }

    void startsEmpty()
    {
        PagingWidget paging;
        QCOMPARE(shown(paging), QString());
        // Before any SetPages call the current page is 0, unlike the 1 kept after an empty render,
        // and the page size defaults to 10.
        QCOMPARE(paging.CurrentPage(), 0);
        QCOMPARE(paging.PageSize(), 10);
    }

    void clicks_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("emitted");
        QTest::addColumn<QString>("after");

        QTest::newRow("next") << 100 << 1 << "buttonNextPage" << 2 << "< 1 [2] 3 4 5 … 10 >";
        QTest::newRow("previous") << 100 << 5 << "buttonPrevPage" << 4 << "< 1 2 3 [4] 5 6 … 10 >";
        QTest::newRow("middle number") << 100 << 5 << "buttonPage6" << 7 << "< 1 … 5 6 [7] 8 9 10 >";
        QTest::newRow("last number") << 100 << 1 << "buttonPageLast" << 10 << "< 1 … 6 7 8 9 [10]";
        QTest::newRow("first number") << 100 << 9 << "buttonPageFirst" << 1 << "[1] 2 3 4 5 … 10 >";
        // Clicking the page that is already current still emits once.
        QTest::newRow("current number again") << 35 << 2 << "buttonPage2" << 2 << "< 1 [2] 3 4 >";
    }

    void clicks()
    {
        QFETCH(int, items);
        QFETCH(int, page);
        QFETCH(QString, button);
        QFETCH(int, emitted);
        QFETCH(QString, after);

        PagingWidget paging;
        paging.SetPages(items, page, 10);
        paging.show();
        QSignalSpy spy(&paging, &PagingWidget::pageChanged);
        QTest::mouseClick(child<QPushButton>(&paging, button), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toInt(), emitted);
        QCOMPARE(paging.CurrentPage(), emitted);
        QCOMPARE(shown(paging), after);
    }
};

QTEST_MAIN(TestPagingWidget)
#include "tst_pagingwidget.moc"
