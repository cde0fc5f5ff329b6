#pragma once

#include <QList>
#include <QPointer>
#include <QScopedPointer>
#include <QString>
#include <QWidget>

class FlowLayout;
class MenuButton;
#include <QPushButton>

namespace Ui {
class LessonsDirWidget;
}

// The lesson directory beside the download table: one lesson at a time with
// its groups (orange labels) and sub-classes (buttons with video counts, a
// red dot while something in them is unwatched), and a drop-down menu to
// change the lesson. Choosing a sub-class tells the table through
// classChanged.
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

signals:
    void classChanged(const QString &idClass);

public slots:
    void LessonsClicked();
    void OtherClassClicked();
    void OtherClicked();
    void OtherMenuClicked();
    void SubClicked();

private:
    void clearDirectory();
    void styleSubClassButton(QPushButton *button, bool hasNew);
    int lineWidth() const;

    QScopedPointer<Ui::LessonsDirWidget> m_ui;
    FlowLayout *m_flow;
    QList<MenuButton *> m_lessonEntries;

    QPointer<QPushButton> m_currentButton;
    QString m_currentLesson;
    bool m_finishedOnly = false;
};
