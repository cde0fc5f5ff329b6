#pragma once

#include "store/LessonNotes.h"

#include <QList>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

// The "笔记" part of the play list: the current lesson's notes in the order
// of their seconds. It only shows them and tells what the student asked for.
class StudyNotesPanel : public QWidget
{
    Q_OBJECT
public:
    explicit StudyNotesPanel(QWidget *parent = nullptr);

    void SetNotes(const QList<LessonNote> &notes);
    void SetStatus(const QString &text);
    // Notes and export need a lesson of the catalogue.
    void SetLessonKnown(bool known);
    QListWidget *List() const { return m_list; }

signals:
    void jumpRequested(int second);
    void editRequested(qint64 noteId);
    void removeRequested(qint64 noteId);
    void exportRequested();

private:
    qint64 SelectedId() const;

    QListWidget *m_list;
    QPushButton *m_edit;
    QPushButton *m_remove;
    QPushButton *m_export;
    QLabel *m_status;
};
