#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

// The small window that shows how the update goes.
class UpdaterWindow : public QWidget
{
    Q_OBJECT

public:
    explicit UpdaterWindow(QWidget *parent = nullptr);

public slots:
    void SetStatus(const QString &text);
    void SetProgress(int percent);

private:
    QLabel *m_status;
    QProgressBar *m_progress;
};
