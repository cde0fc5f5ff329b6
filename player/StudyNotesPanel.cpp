/*
 * Builds a panel that lists the lesson's notes with edit, remove and export buttons, and turns the
 * student's clicks into signals; it stores nothing itself. Each list item carries the note's id
 * under Qt::UserRole and its second under Qt::UserRole + 1. A click emits the second for a jump,
 * while edit and remove read the id of the selected item. SetNotes rebuilds the list and disables
 * edit and remove until the student selects a note again, while SetLessonKnown controls export
 * alone.
 */
#include "player/StudyNotesPanel.h"

#include "store/NotesMarkdown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

StudyNotesPanel::StudyNotesPanel(QWidget *parent)
    : QWidget(parent)
    , m_list(new QListWidget(this))
    , m_edit(new QPushButton(QStringLiteral("编辑"), this))
    , m_remove(new QPushButton(QStringLiteral("删除"), this))
    , m_export(new QPushButton(QStringLiteral("导出笔记"), this))
    , m_status(new QLabel(this))
{
    setObjectName(QStringLiteral("studyNotesPanel"));
    // The style sheet finds the title and the status by the object names set below, so renaming
    // either of them drops its look.
    setStyleSheet(QStringLiteral(
        "#labelNotesTitle{font-size:14px;font-weight:bold;color:white;background-color:rgba(0,0,0,128);}"
        "QListWidget{background-color:transparent;border:none;color:#cccccc;}"
        "QListWidget::item:selected{color:white;background-color:rgba(103,192,72,90);}"
        "QPushButton{color:#cccccc;background-color:rgba(255,255,255,30);border:none;padding:3px 8px;}"
        "QPushButton:hover{color:white;}QPushButton:disabled{color:#666666;}"
        "#labelNotesStatus{color:#999999;}"));
    auto *title = new QLabel(QStringLiteral("笔记"), this);
    title->setObjectName(QStringLiteral("labelNotesTitle"));
    title->setMinimumHeight(30);
    title->setIndent(12);
    m_list->setObjectName(QStringLiteral("listNotes"));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setWordWrap(true);
    m_edit->setObjectName(QStringLiteral("buttonEditNote"));
    m_remove->setObjectName(QStringLiteral("buttonRemoveNote"));
    m_export->setObjectName(QStringLiteral("buttonExportNotes"));
    m_status->setObjectName(QStringLiteral("labelNotesStatus"));
    m_status->setWordWrap(true);
    m_status->setIndent(8);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(8, 2, 8, 2);
    buttons->addWidget(m_edit);
    buttons->addWidget(m_remove);
    buttons->addStretch(1);
    buttons->addWidget(m_export);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(title);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_status);

    // A single click both selects the note for edit or remove and asks for a jump to its second.
    connect(m_list, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { emit jumpRequested(item->data(Qt::UserRole + 1).toInt()); });
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        // SelectedId returns 0 when nothing is selected, so an item whose id is 0 or less leaves
        // both buttons disabled.
        m_edit->setEnabled(SelectedId() > 0);
        m_remove->setEnabled(SelectedId() > 0);
    });
    connect(m_edit, &QPushButton::clicked, this, [this] {
        if (SelectedId() > 0)
            emit editRequested(SelectedId());
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        if (SelectedId() > 0)
            emit removeRequested(SelectedId());
    });
    connect(m_export, &QPushButton::clicked, this, &StudyNotesPanel::exportRequested);
    // The panel starts empty, with the note buttons and export disabled until the session supplies
    // a lesson.
    SetNotes({});
    SetLessonKnown(false);
}

void StudyNotesPanel::SetNotes(const QList<LessonNote> &notes)
{
    m_list->clear();
    for (const LessonNote &note : notes) {
        // For example, a note at second 75 shows the stamp of 75, two spaces and then the note's
        // text.
        auto *item = new QListWidgetItem(QStringLiteral("%1  %2").arg(NotesMarkdown::Stamp(note.second), note.text));
        item->setData(Qt::UserRole, note.id);
        item->setData(Qt::UserRole + 1, note.second);
        m_list->addItem(item);
    }
    // Rebuilding the list loses the selection, so edit and remove start disabled here until the
    // student picks a note again.
    m_edit->setEnabled(false);
    m_remove->setEnabled(false);
}

void StudyNotesPanel::SetStatus(const QString &text)
{
    m_status->setText(text);
}

void StudyNotesPanel::SetLessonKnown(bool known)
{
    m_export->setEnabled(known);
}

qint64 StudyNotesPanel::SelectedId() const
{
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    // Only the first selected item counts; with nothing selected the result is 0.
    return selected.isEmpty() ? 0 : selected.first()->data(Qt::UserRole).toLongLong();
}
