#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

// Places its items left to right at their size hints and wraps them into a
// new line when the next one would pass the right edge. A line always takes
// at least one item, so an item wider than the line sits alone and overflows.
class FlowLayout : public QLayout
{
    Q_OBJECT
public:
    // `margin` goes to all four contents margins (left alone when negative);
    // a spacing of -1 lets the style decide.
    explicit FlowLayout(QWidget *parent, int margin = -1, int hSpacing = -1, int vSpacing = -1);
    explicit FlowLayout(int margin = -1, int hSpacing = -1, int vSpacing = -1);
    ~FlowLayout() override;

    int horizontalSpacing() const;
    int verticalSpacing() const;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;

private:
    // Places the items in `rect` (only measures in test mode) and returns the
    // height they need.
    int doLayout(const QRect &rect, bool testOnly) const;
    int smartSpacing(QStyle::PixelMetric metric) const;
    int uniformMargin() const;

    QList<QLayoutItem *> m_items;
    int m_hSpace;
    int m_vSpace;
};
