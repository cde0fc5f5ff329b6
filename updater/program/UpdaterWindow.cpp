/*
 * Builds the fixed-size updater window, a status label over a progress bar, and offers two slots
 * that the update job's status and percent signals drive.
 */
#include "updater/program/UpdaterWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

UpdaterWindow::UpdaterWindow(QWidget *parent)
    : QWidget(parent)
    , m_status(new QLabel(this))
    , m_progress(new QProgressBar(this))
{
    setObjectName(QStringLiteral("UpdaterWindow"));
    setWindowTitle(QStringLiteral("Vantro 客户端升级"));
    m_status->setObjectName(QStringLiteral("labelStatus"));
    m_progress->setObjectName(QStringLiteral("progressUpdate"));
    // The 0 to 100 range matches the percent the job emits, so each value is shown as given.
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_progress);
    setFixedSize(380, 110);
}

void UpdaterWindow::SetStatus(const QString &text)
{
    m_status->setText(text);
}

void UpdaterWindow::SetProgress(int percent)
{
    m_progress->setValue(percent);
}
