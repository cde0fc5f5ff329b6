#pragma once

#include <QList>
#include <QVariant>
#include <QWidget>

class QPushButton;

// The bar of class filters above the download table: one checked entry at a
// time; choosing another entry reports that entry's context.
class DownloadFilterWidget : public QWidget
{
    Q_OBJECT
public:
    explicit DownloadFilterWidget(QWidget *parent = nullptr);

    void AddEntry(const QString &text, const QVariant &ctx, bool checked);
    void Clear();
    QList<QPushButton *> Entries() const { return m_entries; }

signals:
    void filterClicked(const QVariant &ctx);

private:
    void entryClicked(QPushButton *entry);

    QList<QPushButton *> m_entries;
    QPushButton *m_current = nullptr;
};
