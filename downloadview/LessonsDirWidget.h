#pragma once

#include <QList>
#include <QPointer>
#include <QScopedPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QWidget>

class FlowLayout;
class MenuButton;

namespace Ui {
class LessonsDirWidget;
}

// The lesson directory beside the download table: one lesson at a time with
// its groups (orange labels) and sub-classes (buttons with video counts, a
// red dot while something in them is unwatched), and a drop-down menu to
// change the lesson. Choosing a sub-class tells the table through
// classChanged. The counts follow the download queue: a video that finishes,
// whose record arrives (and with it its class) or that is deleted is counted
// again at once, not only when the student switches tabs.
class LessonsDirWidget : public QWidget
{
    Q_OBJECT
public:
    explicit LessonsDirWidget(QWidget *parent = nullptr);
    ~LessonsDirWidget() override;

    void SetFinishedOnly(bool finishedOnly);
    void Reload();
    void ShowLesson(const QString &lessonId, const QString &title);
    void BuildLessonMenu();

    QString CurrentLesson() const { return m_currentLesson; }
    QPushButton *CurrentButton() const { return m_currentButton; }
    bool FinishedOnly() const { return m_finishedOnly; }
    QList<QPushButton *> SubClassButtons() const;
    QList<MenuButton *> LessonEntries() const { return m_lessonEntries; }

    Q_INVOKABLE void ClassNotifyNew();
    // Counts every sub-class button's videos again, with its red dot.
    void RecountSubClasses();

signals:
    void classChanged(const QString &idClass);

public slots:
    void LessonsClicked();
    void OtherClassClicked();
    void OtherClicked();
    void OtherMenuClicked();
    void SubClicked();

private:
    void queueChanged(const QString &videoId, const QVariant &property);
    void clearDirectory();
    QString countCondition() const;
    void styleSubClassButton(QPushButton *button, bool hasNew);
    int lineWidth() const;

    QScopedPointer<Ui::LessonsDirWidget> m_ui;
    FlowLayout *m_flow;
    QList<MenuButton *> m_lessonEntries;

    QPointer<QPushButton> m_currentButton;
    QString m_currentLesson;
    bool m_finishedOnly = false;
    // Many queue changes at once (a batch, a list of records) count once.
    QTimer m_recountTimer;
};
