#pragma once

#include <QScopedPointer>
#include <QWidget>

namespace Ui {
class MenuButton;
}

// A clickable title bar (35 high) used as a menu entry: it can be marked as
// selected and can carry a red notice dot at its top right.
class MenuButton : public QWidget
{
    Q_OBJECT
public:
    explicit MenuButton(QWidget *parent = nullptr);
    ~MenuButton() override;

    void SetTitle(const QString &title);
    QString Title() const;
    void ShowRedPoint(bool show);
    bool IsRedPointShown() const;
    void SetSelected(bool selected);
    bool IsSelected() const { return m_selected; }

signals:
    // A release after a press on the button, wherever the release happens.
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void placeRedPoint();

    QScopedPointer<Ui::MenuButton> m_ui;
    bool m_selected = false;
    bool m_pressed = false;
};
