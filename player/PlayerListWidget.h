#pragma once

#include <QScopedPointer>
#include <QString>
#include <QWidget>

class QTreeWidgetItem;

namespace Ui {
class PlayerListWidget;
}

// The play list beside the player: the classes watched most recently, each
// with its downloaded videos, the current one selected. The movie covers the
// whole page, so the list is a frameless window of its own that the page keeps
// over its right edge; a handle collapses it to a 22-pixel strip.
class PlayerListWidget : public QWidget
{
    Q_OBJECT
public:
    explicit PlayerListWidget(QWidget *page, bool stayOnTop = false);
    ~PlayerListWidget() override;

    static constexpr int kExpandedWidth = 265;
    static constexpr int kCollapsedWidth = 22;

    bool IsCollapsed() const { return m_collapsed; }
    QString CurrentVideoId() const { return m_currentVideoId; }

    // A part shown below the lessons (the current lesson's notes).
    void AddSection(QWidget *section);

    Q_INVOKABLE void RefreshList();
    Q_INVOKABLE void SetCurrentVideoId(QString videoId);

    // Places the window over the page's right edge (on the page's resize and
    // on moves of the main window).
    void Reposition();

public slots:
    void hideClick();
    void itemDoubleClicked(QTreeWidgetItem *item, int column);
    void ReturnClick();

private:
    QRect attachArea() const;

    QScopedPointer<Ui::PlayerListWidget> m_ui;
    QWidget *m_page;
    bool m_collapsed = false;
    QString m_currentVideoId;
};
