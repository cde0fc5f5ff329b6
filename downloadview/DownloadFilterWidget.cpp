/*
 * Keeps a flow of flat checkable buttons in which at most one is the current, checked entry. The
 * widget tracks that entry by hand: a click on another entry unchecks the old one and reports the
 * new entry's stored context.
 */
#include "downloadview/DownloadFilterWidget.h"

#include "shell/FlowLayout.h"

#include <QPushButton>

DownloadFilterWidget::DownloadFilterWidget(QWidget *parent)
    : QWidget(parent)
{
    new FlowLayout(this, 0, 6, 6);
    setStyleSheet(QStringLiteral("QPushButton{color:#333333;border:none;background-color:transparent;"
                                 "font-size:14px;padding:3px 8px;}"
                                 "QPushButton:checked{color:#ffffff;background-color:#ff8a00;}"));
}

void DownloadFilterWidget::AddEntry(const QString &text, const QVariant &ctx, bool checked)
{
    auto *entry = new QPushButton(text, this);
    entry->setCheckable(true);
    entry->setChecked(checked);
    entry->setCursor(Qt::PointingHandCursor);
    entry->setFocusPolicy(Qt::NoFocus);
    entry->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Read back in entryClicked as the value that filterClicked reports.
    entry->setProperty("ctx", ctx);
    layout()->addWidget(entry);
    m_entries.append(entry);
    // A new checked entry takes over from the current one, so at most one stays checked.
    if (checked) {
        if (m_current)
            m_current->setChecked(false);
        m_current = entry;
    }
    connect(entry, &QPushButton::clicked, this, [this, entry] { entryClicked(entry); });
}

void DownloadFilterWidget::Clear()
{
    for (QPushButton *entry : qAsConst(m_entries))
        delete entry;
    m_entries.clear();
    // Reset along with the list, so a later click never unchecks a deleted button.
    m_current = nullptr;
}

void DownloadFilterWidget::entryClicked(QPushButton *entry)
{
    // Clicking the current entry has just toggled it off; it is checked again and no signal is
    // sent, so the choice cannot be emptied.
    if (entry == m_current) {
        entry->setChecked(true);
        return;
    }
    if (m_current)
        m_current->setChecked(false);
    m_current = entry;
    // Only a click that leaves the entry checked reports its context.
    if (entry->isChecked())
        emit filterClicked(entry->property("ctx"));
}
