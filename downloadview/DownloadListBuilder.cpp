#include "downloadview/DownloadListBuilder.h"

#include "downloadview/DownloadTableModel.h"
#include "store/VideoRecords.h"
#include "store/VideoStatus.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QTimerEvent>

namespace {
const int kRowsATick = 2;

QStringList listColumns()
{
    return {QStringLiteral("id"),        QStringLiteral("num"),      QStringLiteral("title"),
            QStringLiteral("updatetime"), QStringLiteral("totalsize"), QStringLiteral("downsize"),
            QStringLiteral("status"),    QStringLiteral("pause"),    QStringLiteral("waiting")};
}
} // namespace

DownloadListBuilder::DownloadListBuilder(DownloadTableModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

DownloadListBuilder::~DownloadListBuilder()
{
    Stop();
    Forget();
}

void DownloadListBuilder::Build()
{
    QElapsedTimer elapsed;
    elapsed.start();
    Stop();
    Forget();
    QVariantList records;
    SelectVideos(QStringLiteral("where status <> %1 order by pause,waiting").arg(VideoStatus::Complete), listColumns(),
                 records);
    m_model->ResetRows([&records](DownloadRows &rows) {
        rows.AppendSpacer();
        for (const QVariant &record : qAsConst(records))
            rows.AppendVideo(record.toMap());
    });
    qDebug() << "downloading list time:" << elapsed.elapsed();
    m_model->StartBuilding(1);
    m_buildTimer = startTimer(1);
}

void DownloadListBuilder::Stop()
{
    if (m_buildTimer != -1) {
        killTimer(m_buildTimer);
        m_buildTimer = -1;
    }
    m_model->StopBuilding();
}

void DownloadListBuilder::ShowLater(int row)
{
    m_firstChanged = m_firstChanged < 0 ? row : qMin(m_firstChanged, row);
    m_lastChanged = qMax(m_lastChanged, row);
    if (m_showTimer == -1)
        m_showTimer = startTimer(0);
}

void DownloadListBuilder::Forget()
{
    if (m_showTimer != -1) {
        killTimer(m_showTimer);
        m_showTimer = -1;
    }
    m_firstChanged = m_lastChanged = -1;
}

void DownloadListBuilder::showChanged()
{
    const int first = m_firstChanged;
    const int last = m_lastChanged;
    Forget();
    m_model->ShowRows(first, last);
}

void DownloadListBuilder::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_showTimer) {
        showChanged();
    } else if (event->timerId() == m_buildTimer) {
        if (!m_model->BuildNext(kRowsATick) || !m_model->Rows().IsBuilding())
            Stop();
    } else {
        QObject::timerEvent(event);
    }
}
