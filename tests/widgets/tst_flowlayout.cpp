/*
 * Tests FlowLayout, which places items left to right and starts a new line when the next item
 * would pass the right edge. Table-driven cases check each item's position and the heightForWidth
 * result for given sizes, margins, spacing and rectangles. Other cases check the item-list
 * protocol, that the layout deletes its items, the size hints, and where a spacing of -1 is taken
 * from. Box serves as a fixed-size item that can report its own deletion.
 */
#include "shell/FlowLayout.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QtTest>

namespace {
// A layout item of a fixed size that reports its own destruction.
class Box : public QSpacerItem
{
public:
    // Fixed policies in both directions keep the layout from resizing a box, so each geometry size
    // must equal the size the box was built with.
    Box(int w, int h, bool *deleted = nullptr)
        : QSpacerItem(w, h, QSizePolicy::Fixed, QSizePolicy::Fixed)
        , m_deleted(deleted)
    {
    }
    ~Box() override
    {
        if (m_deleted)
            *m_deleted = true;
    }

private:
    // Points at the caller's flag, or is null when nobody asks; the flag must outlive the box.
    bool *m_deleted;
};
} // namespace

using Sizes = QList<QSize>;
using Points = QList<QPoint>;
// QTest::addColumn needs QMargins registered as a metatype.
Q_DECLARE_METATYPE(QMargins)

class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void placement_data()
    {
        QTest::addColumn<Sizes>("sizes");
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<int>("spacing");
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<Points>("positions");
        QTest::addColumn<int>("height");

        const Sizes four { { 50, 20 }, { 50, 20 }, { 50, 20 }, { 50, 20 } };
        // In 300 pixels with margins of 10 and gaps of 2, all four boxes fit: x = 10, 62, 114,
        // 166, and the height is 10 + 20 + 10 = 40.
        QTest::newRow("one line") << four << QMargins(10, 10, 10, 10) << 2 << QRect(0, 0, 300, 100)
                                  << Points { { 10, 10 }, { 62, 10 }, { 114, 10 }, { 166, 10 } } << 40;
        // The right edge is 119: the third item (ending at 164) wraps.
        QTest::newRow("wraps") << four << QMargins(10, 10, 10, 10) << 2 << QRect(0, 0, 130, 100)
                               << Points { { 10, 10 }, { 62, 10 }, { 10, 32 }, { 62, 32 } } << 62;
        QTest::newRow("exact fit stays on the line")
            << Sizes { { 50, 20 }, { 50, 20 } } << QMargins() << 0 << QRect(0, 0, 100, 50)
            << Points { { 0, 0 }, { 50, 0 } } << 20;
        QTest::newRow("one pixel short wraps")
            << Sizes { { 50, 20 }, { 50, 20 } } << QMargins() << 0 << QRect(0, 0, 99, 50)
            << Points { { 0, 0 }, { 0, 20 } } << 40;
        // With width 0 every item overflows, yet the first item of a line is not pushed down: y =
        // 0, then 0 + 10 + 6 = 16, then 16 + 15 + 6 = 37, and the height is 37 + 5 = 42.
        QTest::newRow("width 0: one item per line, first never moves down")
            << Sizes { { 30, 10 }, { 40, 15 }, { 20, 5 } } << QMargins() << 6 << QRect(0, 0, 0, 0)
            << Points { { 0, 0 }, { 0, 16 }, { 0, 37 } } << 42;
        // The 500-wide box gets a line of its own at y = 5 + 10 + 4 = 19, the next box sits at 19
        // + 30 + 4 = 53, and the height is 53 + 10 + 5 = 68.
        QTest::newRow("too wide item sits alone")
            << Sizes { { 20, 10 }, { 500, 30 }, { 20, 10 } } << QMargins(5, 5, 5, 5) << 4 << QRect(0, 0, 200, 0)
            << Points { { 5, 5 }, { 5, 19 }, { 5, 53 } } << 68;
        // The right edge is 24 - 3 = 21, so the third box (21 to 30) wraps. The 40-high box sets
        // the first line's height, so the second line starts at 2 + 40 = 42, and the total is 42 +
        // 10 + 4 = 56.
        QTest::newRow("line height is the tallest item")
            << Sizes { { 10, 10 }, { 10, 40 }, { 10, 10 } } << QMargins(1, 2, 3, 4) << 0 << QRect(0, 0, 24, 0)
            << Points { { 1, 2 }, { 11, 2 }, { 1, 42 } } << 56;
        // Positions are shifted by the rectangle's corner (100, 200). Two boxes need 102 of the 80
        // pixels inside the margins, so the second wraps to 215 + 20 + 2 = 237.
        QTest::newRow("offset rectangle")
            << Sizes { { 50, 20 }, { 50, 20 } } << QMargins(10, 15, 10, 10) << 2 << QRect(100, 200, 100, 0)
            << Points { { 110, 215 }, { 110, 237 } } << 67;
        QTest::newRow("empty needs top and bottom margin")
            << Sizes {} << QMargins(30, 15, 30, 12) << 0 << QRect(0, 0, 300, 0) << Points {} << 27;
    }

    void placement()
    {
        QFETCH(Sizes, sizes);
        QFETCH(QMargins, margins);
        QFETCH(int, spacing);
        QFETCH(QRect, rect);
        QFETCH(Points, positions);
        QFETCH(int, height);

        FlowLayout layout(0, spacing, spacing);
        layout.setContentsMargins(margins);
        for (const QSize &size : sizes)
            layout.addItem(new Box(size.width(), size.height()));

        // heightForWidth takes only a width, so it is compared only for rectangles at the origin;
        // the row at (100, 200) checks positions alone.
        if (rect.topLeft() == QPoint(0, 0))
            QCOMPARE(layout.heightForWidth(rect.width()), height);
        layout.setGeometry(rect);
        for (int i = 0; i < positions.size(); ++i) {
            QCOMPARE(layout.itemAt(i)->geometry().topLeft(), positions.at(i));
            QCOMPARE(layout.itemAt(i)->geometry().size(), sizes.at(i));
        }
    }

    void protocol()
    {
        FlowLayout layout(0, 6, 6);
        // Height-for-width tells the parent that the height depends on the width. With no
        // expanding directions, the layout does not ask for more room than its items need.
        QVERIFY(layout.hasHeightForWidth());
        QCOMPARE(layout.expandingDirections(), Qt::Orientations());
        QCOMPARE(layout.count(), 0);
        QCOMPARE(layout.itemAt(0), nullptr);
        QCOMPARE(layout.takeAt(0), nullptr);

        auto *first = new Box(10, 10);
        auto *second = new Box(20, 20);
        layout.addItem(first);
        layout.addItem(second);
        QCOMPARE(layout.count(), 2);
        QCOMPARE(layout.itemAt(1), second);
        QCOMPARE(layout.itemAt(2), nullptr);
        QCOMPARE(layout.itemAt(-1), nullptr);
        QCOMPARE(layout.takeAt(-1), nullptr);
        QCOMPARE(layout.takeAt(5), nullptr);
        // takeAt removes the item and hands it back to the caller, which is why the test deletes
        // first itself; second stays with the layout.
        QCOMPARE(layout.takeAt(0), first);
        QCOMPARE(layout.count(), 1);
        QCOMPARE(layout.itemAt(0), second);
        delete first;
    }

    void destructorDeletesItems()
    {
        bool firstDeleted = false, secondDeleted = false;
        {
            FlowLayout layout(0, 0, 0);
            // The boxes have no owner but the layout, so leaving the scope must delete both.
            layout.addItem(new Box(1, 1, &firstDeleted));
            layout.addItem(new Box(1, 1, &secondDeleted));
        }
        QVERIFY(firstDeleted);
        QVERIFY(secondDeleted);
    }

    void sizeHint_data()
    {
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<QSize>("hint");
        // The largest minimum is 50 x 40 (from two different items).
        QTest::newRow("margin 10") << QMargins(10, 10, 10, 10) << QSize(70, 60);
        QTest::newRow("margin 0") << QMargins(0, 0, 0, 0) << QSize(50, 40);
        // Unequal sides have no single margin: the layout reports -1.
        QTest::newRow("unequal margins") << QMargins(30, 15, 30, 15) << QSize(48, 38);
    }

    void sizeHint()
    {
        QFETCH(QMargins, margins);
        QFETCH(QSize, hint);
        FlowLayout layout(0, 2, 2);
        layout.setContentsMargins(margins);
        layout.addItem(new Box(50, 10));
        layout.addItem(new Box(20, 40));
        QCOMPARE(layout.minimumSize(), hint);
        QCOMPARE(layout.sizeHint(), hint);
    }

    void constructorsSetMarginAndSpacing()
    {
        QWidget owner;
        // Arguments are the margin for all four sides, then horizontal and vertical spacing.
        // Passing the widget installs the layout on it.
        auto *layout = new FlowLayout(&owner, 10, 2, 3);
        QCOMPARE(owner.layout(), layout);
        QCOMPARE(layout->contentsMargins(), QMargins(10, 10, 10, 10));
        QCOMPARE(layout->horizontalSpacing(), 2);
        QCOMPARE(layout->verticalSpacing(), 3);
    }

    void styleSpacing()
    {
        // No parent: nobody to ask.
        FlowLayout loose(0, -1, -1);
        QCOMPARE(loose.horizontalSpacing(), -1);
        QCOMPARE(loose.verticalSpacing(), -1);

        // A widget parent: its style's layout spacing.
        QWidget owner;
        auto *layout = new FlowLayout(&owner, 0, -1, -1);
        QCOMPARE(layout->horizontalSpacing(), owner.style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing, nullptr, &owner));
        QCOMPARE(layout->verticalSpacing(), owner.style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, &owner));

        // A layout parent: that layout's spacing.
        QWidget holder;
        auto *outer = new QHBoxLayout(&holder);
        outer->setSpacing(9);
        auto *inner = new FlowLayout(0, -1, -1);
        outer->addLayout(inner);
        // The inner layout has no widget of its own, so both of its spacings come from the
        // enclosing box layout's 9.
        QCOMPARE(inner->horizontalSpacing(), 9);
        QCOMPARE(inner->verticalSpacing(), 9);
    }

    void styleDecidesBetweenWidgets()
    {
        // Spacing -1 that the parent's style leaves undecided too: the items'
        // style gives the gap between two push buttons.
        QWidget holder;
        auto *layout = new FlowLayout(&holder, 0, -1, -1);
        auto *a = new QPushButton("a", &holder);
        auto *b = new QPushButton("b", &holder);
        a->setFixedSize(40, 20);
        b->setFixedSize(40, 20);
        layout->addWidget(a);
        layout->addWidget(b);
        holder.resize(500, 100);
        holder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&holder));
        int gap = layout->horizontalSpacing();
        // If horizontalSpacing is still -1, the gap comes from the button's style for two push
        // buttons side by side, and the second button starts at 40 plus that gap.
        if (gap == -1)
            gap = a->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton, Qt::Horizontal);
        QCOMPARE(b->geometry().x(), 40 + gap);
    }

    void hostWidgetGrowsWithHeightForWidth()
    {
        QWidget host;
        auto *layout = new FlowLayout(&host, 0, 6, 6);
        QList<QPushButton *> buttons;
        for (int i = 0; i < 6; ++i) {
            auto *button = new QPushButton(QString::number(i));
            button->setFixedSize(60, 24);
            layout->addWidget(button);
            buttons << button;
        }
        // 6 buttons of 60 with gaps of 6 in 140 pixels: two per line, three lines.
        QCOMPARE(layout->heightForWidth(140), 3 * 24 + 2 * 6);
        // Sizing the host to exactly heightForWidth(140) gives all three lines their room.
        host.resize(140, layout->heightForWidth(140));
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Button 5 is the second one on the third line: x = 60 + 6 = 66 and y = 2 × (24 + 6) = 60.
        QCOMPARE(buttons.at(5)->geometry(), QRect(66, 60, 60, 24));
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
